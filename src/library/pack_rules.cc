/*
 * Turns names and layout results into fixed refusal texts, where an empty text means nothing is
 * wrong. Checking a name also fills its record and shown form, and the packer passes those shown
 * forms back as the earlier names for the next file. Layout limits are decided elsewhere and only
 * worded here. No state is kept between calls.
 */
#include "library/pack_rules.h"

#include <iterator>

#include "library/names.h"

namespace parex {

namespace {

constexpr std::string_view kNameNotPlain =
    "its stored name is not a plain file name; unpacking would refuse it";
constexpr std::string_view kNameRepeats =
    "its stored name repeats an earlier one; unpacking would replace that file";
// Why a name cannot go into a record, in the order of NameSplit.
constexpr std::string_view kNameProblems[] = {
    "",
    "its stored name would be empty",
    "its stored name is longer than 12 bytes",
    "its stored name holds a space, which no record can hold",
    "its stored name holds a 0x00 byte, which no record can hold",
};
// The enum value is the index, so kZero must stay last and the texts must keep the enum's order,
// which this count cannot check.
static_assert(std::size(kNameProblems) == static_cast<std::size_t>(NameSplit::kZero) + 1);
// Why a file does not fit the format, in the order of LayoutStatus.
constexpr std::string_view kLayoutProblems[] = {
    "",
    "one file more than the 255 an archive holds",
    "would start at or past 4 GiB into the archive, where no record can point",
    "2 GiB or more as stored; unpacking would read its size as negative",
    "would make the archive 4 GiB or longer; unpacking would miscount its size",
};
static_assert(std::size(kLayoutProblems) ==
              static_cast<std::size_t>(LayoutStatus::kArchiveTooLarge) + 1);

}  // namespace

std::string_view check_stored_name(std::string_view name, bool unicode,
                                   std::span<const ShownName> earlier, DirectoryRecord* record,
                                   ShownName* shown, TextCodePage page) {
  const NameSplit split = split_name(name, record);
  // A name that does not split returns before *shown is set.
  if (split != NameSplit::kSplit) return kNameProblems[static_cast<int>(split)];
  const ShownEntry entry = show_entry(entry_named(name), unicode, page);
  *shown = entry.shown;
  const std::string_view text = shown_name_text(*shown);
  if (!is_creatable_name(entry)) return kNameNotPlain;
  // Only earlier names are compared, so of "a", "b", "a" the third is refused. An edit passes an
  // empty span, which skips this.
  for (const ShownName& before : earlier) {
    if (is_same_created_name(shown_name_text(before), text, unicode)) return kNameRepeats;
  }
  return {};
}

void keep_stored_name(std::string_view name, const DirectoryRecord& own, bool unicode,
                      DirectoryRecord* record, ShownName* shown, TextCodePage page) {
  // This copies all of own, not just its name fields.
  if (split_name(name, record) != NameSplit::kSplit) *record = own;
  *shown = show_entry(entry_named(name), unicode, page).shown;
}

std::size_t held_by_another(std::span<const ShownName> names, std::size_t k, bool unicode) {
  // Looks on both sides of k: with equal names at 0 and 2, k = 0 gives 2 and k = 2 gives 0. k must
  // be a valid index.
  for (std::size_t other = 0; other < names.size(); ++other) {
    if (other != k &&
        is_same_created_name(shown_name_text(names[other]), shown_name_text(names[k]), unicode)) {
      return other;
    }
  }
  return names.size();
}

std::string_view layout_problem(LayoutStatus status) {
  return kLayoutProblems[static_cast<int>(status)];
}

}  // namespace parex

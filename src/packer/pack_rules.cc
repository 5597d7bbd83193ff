/*
 * Turns a stored name or a layout status into the refusal text that follows a file's path, with
 * empty text for no refusal. A name is first split into its record, then rebuilt as an archive
 * entry, and the later checks use the shown name derived from that entry. No state is kept between
 * calls: the caller owns the records and passes back the shown names of the earlier files.
 */
#include "packer/pack_rules.h"

#include <iterator>

#include "extractor/names.h"
#include "platform/platform.h"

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
// Five texts need kZero to be 4; a new enumerator after it without a text would index past the
// array.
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

// The entry that unpacking would see for the stored name `name` (at most 12 bytes).
ArchiveEntry entry_named(std::string_view name) {
  ArchiveEntry entry{};
  entry.name_length = name.copy(entry.name, kMaxNameLength);
  // copy() writes no terminator. A name of 12 bytes puts it at index 12.
  entry.name[entry.name_length] = '\0';
  return entry;
}

}  // namespace

std::string_view check_stored_name(std::string_view name, bool unicode,
                                   std::span<const ShownName> earlier, DirectoryRecord* record,
                                   ShownName* shown) {
  const NameSplit split = split_name(name, record);
  // Must come before entry_named, whose copy would silently cut a longer name. `*shown` stays
  // unset on this path.
  if (split != NameSplit::kSplit) return kNameProblems[static_cast<int>(split)];
  const ArchiveEntry entry = entry_named(name);
  *shown = shown_name_of(entry, unicode);
  const std::string_view text = shown_name_text(*shown);
  if (!is_creatable_name(entry, text, unicode)) return kNameNotPlain;
  const NameEncoding encoding = unicode ? NameEncoding::kUtf8 : NameEncoding::kSystem;
  for (const ShownName& before : earlier) {
    // One pass over the earlier names per file: 255 files make at most 32385 comparisons.
    if (same_file_name(shown_name_text(before), text, encoding)) return kNameRepeats;
  }
  return {};
}

std::string_view layout_problem(LayoutStatus status) {
  return kLayoutProblems[static_cast<int>(status)];
}

}  // namespace parex

// What packing refuses before it opens a file: a stored name that no record
// can hold, that unpacking would refuse or that repeats an earlier one, and
// a list of files that does not fit the layout; each refusal worded once.
// Pure: the packer asks it for every file of -c, the page for its repack.
#ifndef PAREX_LIBRARY_PACK_RULES_H_
#define PAREX_LIBRARY_PACK_RULES_H_

#include <span>
#include <string_view>

#include "archive/archive.h"
#include "archive/layout.h"
#include "library/unicode_names.h"

namespace parex {

/// Checks the stored name `name` of the next file as unpacking (with
/// `unicode`, unpacking with --unicode) will meet it, after the files whose
/// shown names are `earlier`: splits it into the name fields of `*record`
/// and sets `*shown` to the name as shown and created. Returns what is
/// wrong with it, as the text that follows the file's path in its line, or
/// "" when it can be stored. With `unicode` the name is read as text of
/// `page`.
std::string_view check_stored_name(std::string_view name, bool unicode,
                                   std::span<const ShownName> earlier, DirectoryRecord* record,
                                   ShownName* shown, TextCodePage page = TextCodePage::kCp932);

/// Sets `*record`'s name fields and `*shown` for an entry that an edit keeps
/// under its own name `name`, whose record in the old archive is `own`: the
/// fields -c would write for it, or where -c can store no such name (an
/// empty one), `own`'s; unchecked, as an edit keeps a repeated name or one
/// that unpacking refuses.
void keep_stored_name(std::string_view name, const DirectoryRecord& own, bool unicode,
                      DirectoryRecord* record, ShownName* shown,
                      TextCodePage page = TextCodePage::kCp932);

/// The index of a name among `names` (shown forms) other than the one at
/// `k` that would make the same file as it (is_same_created_name), or
/// names.size() when none would.
std::size_t held_by_another(std::span<const ShownName> names, std::size_t k, bool unicode);

/// The text for a new name that an edit gives an entry while another entry
/// holds it (by the rule of is_same_created_name), which follows the name.
inline constexpr std::string_view kNameHeldText = "another entry holds this name";

/// The text for a file that does not fit the layout for `status` (anything
/// but kPlanned), which follows the file's path in its line.
std::string_view layout_problem(LayoutStatus status);

}  // namespace parex

#endif  // PAREX_LIBRARY_PACK_RULES_H_

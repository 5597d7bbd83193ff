// --compare's engine: whether the file that unpacking would have written
// for an entry stands in a folder with the same bytes. It reads only.
#ifndef PAREX_LIBRARY_COMPARE_H_
#define PAREX_LIBRARY_COMPARE_H_

#include <span>
#include <string_view>

#include "archive/archive.h"
#include "library/copy_data.h"
#include "library/unicode_names.h"
#include "platform/platform.h"

namespace parex {

/// What the folder holds for one entry.
enum class CompareState {
  kSame,     ///< a plain file of its name with the bytes unpacking would write
  kDiffers,  ///< a plain file of its name with other bytes (or that cannot be read)
  kMissing,  ///< no plain file of its name
};

/// Compares the bytes unpacking would write for `entry` of the open
/// `archive` with the plain file `name` (encoded as `encoding`) of
/// `folder`, reading through the two blocks.
CompareState compare_entry_file(File archive, const ArchiveEntry& entry, Directory folder,
                                const char* name, NameEncoding encoding, CopyBlock* entry_block,
                                CopyBlock* file_block);

/// Calls `each(name, context)` for every plain file of `folder` (names
/// encoded as -U asks with `unicode`) that none of `names`, the entries'
/// names as unpacking creates them, would be written as (by the system's
/// rule for names). False, with last_system_error telling why, if the
/// folder cannot be read.
bool for_each_file_no_entry_names(Directory folder, std::span<const ShownName> names, bool unicode,
                                  void (*each)(std::string_view name, void* context),
                                  void* context);

}  // namespace parex

#endif  // PAREX_LIBRARY_COMPARE_H_

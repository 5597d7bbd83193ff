// --compare's engine: whether the file that unpacking would have written
// for an entry stands in a folder with the same bytes. It reads only.
#ifndef PAREX_LIBRARY_COMPARE_H_
#define PAREX_LIBRARY_COMPARE_H_

#include "archive/archive.h"
#include "library/copy_data.h"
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

}  // namespace parex

#endif  // PAREX_LIBRARY_COMPARE_H_

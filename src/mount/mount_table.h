// What parex-mount shows of an archive: the files that unpacking it into
// an empty folder would leave, in directory order, and the entries whose
// names unpacking refuses. Each rule is the engine's: the names as shown
// (show_entry), the refusals (refuses_entry_name), which names make one
// file (is_same_created_name); this only keeps what they decide.
#ifndef PAREX_MOUNT_MOUNT_TABLE_H_
#define PAREX_MOUNT_MOUNT_TABLE_H_

#include <cstddef>
#include <string_view>

#include "archive/archive.h"
#include "library/failure.h"
#include "library/unicode_names.h"

namespace parex {

/// An entry left out because unpacking refuses its name, and why.
struct RefusedEntry {
  ShownEntry shown;
  Failure why;
};

/// The mounted folder's files and the entries left out.
struct MountTable {
  /// One a file, in directory order; for a name that repeats, the last
  /// entry of it (whose bytes unpacking leaves), in that entry's place.
  ShownEntry files[kMaxEntries];
  std::size_t file_count;
  RefusedEntry refused[kMaxEntries];  ///< in directory order
  std::size_t refused_count;
};

/// Fills `*table` from the `count` entries that the scan gave, shown under
/// their decoded names with `unicode` (else their stored bytes), as
/// unpacking without --force would leave them.
void make_mount_table(const ArchiveEntry* entries, std::size_t count, bool unicode,
                      MountTable* table);

/// The index in `table.files` of the file named `name`, or `table.file_count`
/// where none is.
std::size_t find_mounted_file(const MountTable& table, std::string_view name);

}  // namespace parex

#endif  // PAREX_MOUNT_MOUNT_TABLE_H_

// Unpacking one entry as the program does: into its file in the target
// directory (extract_entry), or onto standard output for --to-stdout
// (write_entry_data), writing the failure's message when there is one.
#ifndef PAREX_EXTRACTOR_OUTPUT_H_
#define PAREX_EXTRACTOR_OUTPUT_H_

#include <cstdio>

#include "archive/archive.h"
#include "extractor/progress.h"
#include "library/entry_file.h"
#include "library/unicode_names.h"

namespace parex {

/// Writes `entry` from `archive` into a file of its shown name in the
/// target directory. Returns kExitSuccess, or the
/// status that must end the run after writing its message to `err` (on a
/// terminal with the English line that names the entry and why). An entry
/// kept under --no-clobber gets a line on `err` and kExitSuccess. The
/// caller holds `progress`, which is let go while the file is written only.
int extract_entry(const UnpackSource& archive, const ShownEntry& entry, const Unpacking& unpacking,
                  std::FILE* err, ProgressMeter* progress);

/// Tells on `err` what write_entry_file came to for `entry` (`outcome`, and
/// `why` unless written or kept), counts a kept entry's bytes as done on
/// `progress`, and returns the status as extract_entry does.
int report_entry_file(EntryFile outcome, const Failure& why, const ShownEntry& entry,
                      std::FILE* err, ProgressMeter* progress);

/// Writes the bytes of `entry` from `archive` at the current position of
/// `out` (standard output, for --to-stdout), a file of the kind `kind`, as
/// extract_entry writes them into a file. Returns kExitSuccess, or kExitWriteFailure after writing
/// the write-failed message to `err` (on a terminal with the English line about "standard output"
/// and why).
int write_entry_data(const UnpackSource& archive, const ArchiveEntry& entry, File out,
                     OutputKind kind, bool unicode, std::FILE* err);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_OUTPUT_H_

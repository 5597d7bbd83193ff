// What the scan of an archive's directory works on: the bytes read from its
// start and its length, and the judgements made from them alone. Pure: the
// file behind them is read by archive_file, or by whoever holds the bytes.
#ifndef PAREX_EXTRACTOR_ARCHIVE_START_H_
#define PAREX_EXTRACTOR_ARCHIVE_START_H_

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"

namespace parex {

/// What the scan of an archive's directory needs from the file.
struct ArchiveStart {
  unsigned char block[kDirectoryBlockSize];  ///< the bytes read from the archive's start
  std::size_t block_size;                    ///< how many were read
  std::uint64_t length;                      ///< its length; 0 when it cannot be measured
};

/// How many bytes unpacking every entry of the archive would write, 0xFF
/// past its end included (see total_entry_bytes).
std::uint64_t bytes_unpacking_writes(const ArchiveStart& start);

/// True if unpacking every entry would write more bytes than the archive
/// holds: entries that share its bytes or run past its end. An archive whose
/// entries follow one another writes less than its length (its directory is
/// not written), so this is a file that reads as no archive at all (a text
/// file whose "directory" claims gigabytes) or a directory made to copy the
/// same bytes over and over: unpacking refuses it without --force.
bool writes_more_than_it_holds(const ArchiveStart& start);

/// Starts the scan of the directory that `start` holds (only the low 32
/// bits of the length reach it: its arithmetic is modulo 2^32).
DirectoryScan begin_scan(const ArchiveStart& start);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_ARCHIVE_START_H_

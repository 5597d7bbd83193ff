// The archive as a file: opened for reading, its directory block read and
// its length measured, as every run that reads an archive's directory does.
#ifndef PAREX_EXTRACTOR_ARCHIVE_FILE_H_
#define PAREX_EXTRACTOR_ARCHIVE_FILE_H_

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"
#include "extractor/report.h"
#include "platform/platform.h"

namespace parex {

/// What the scan of an archive's directory needs from the file.
struct ArchiveStart {
  unsigned char block[kDirectoryBlockSize];  ///< the bytes read from the archive's start
  std::size_t block_size;                    ///< how many were read
  std::uint64_t length;                      ///< its length; 0 when it cannot be measured
};

/// Opens `path` as an archive. Anything but a regular file is refused, so a
/// directory, FIFO or device never reaches the scan. Returns false, with
/// `*why` telling why, if it cannot be opened or is refused.
bool open_archive(const char* path, File* archive, Failure* why);

/// Reads the directory block of the open `archive` in one read and measures
/// its length. A short read only bounds the scan; neither is reported.
void read_archive_start(File archive, ArchiveStart* start);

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

#endif  // PAREX_EXTRACTOR_ARCHIVE_FILE_H_

// The archive as a file: opened for reading, its directory block read and
// its length measured, as every run that reads an archive's directory does
// (what is made of them is archive_start's).
#ifndef PAREX_EXTRACTOR_ARCHIVE_FILE_H_
#define PAREX_EXTRACTOR_ARCHIVE_FILE_H_

#include "extractor/archive_start.h"
#include "extractor/report.h"
#include "platform/platform.h"

namespace parex {

/// Opens `path`, encoded as `encoding`, as an archive. Anything but a
/// regular file is refused, so a directory, FIFO or device never reaches the
/// scan. Returns false, with `*why` telling why, if it cannot be opened or
/// is refused.
bool open_archive(const char* path, File* archive, Failure* why,
                  NameEncoding encoding = NameEncoding::kSystem);

/// Reads the directory block of the open `archive` in one read and measures
/// its length, and with `identity` takes who the archive is in the same look
/// (not known when the system tells nothing). A short read only bounds the
/// scan; neither is reported.
void read_archive_start(File archive, ArchiveStart* start, FileIdentity* identity = nullptr);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_ARCHIVE_FILE_H_

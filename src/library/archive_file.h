// The archive as a file: opened for reading, its directory block read and
// its length measured, as every run that reads an archive's directory does
// (what is made of them is archive_start's); or as bytes already in memory
// (the library's parex_open_memory), which the engine reads through the
// same seam, ArchiveSource.
#ifndef PAREX_LIBRARY_ARCHIVE_FILE_H_
#define PAREX_LIBRARY_ARCHIVE_FILE_H_

#include <cstddef>
#include <cstdint>

#include "library/archive_start.h"
#include "library/failure.h"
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

/// An archive held in memory by its caller, read in place.
struct InMemory {
  const unsigned char* bytes = nullptr;  ///< nullptr: the archive is a file
  std::uint64_t length = 0;
};

/// Where an archive's bytes are read from: its open file, or, where
/// `memory.bytes` is set, memory (then `file` is kNoFile).
struct ArchiveSource {
  File file;
  InMemory memory{};
};

/// True if `source` is bytes in memory.
inline bool is_in_memory(const ArchiveSource& source) { return source.memory.bytes != nullptr; }

/// Reads as read_at does, from `source`'s file or its bytes: up to `count`
/// bytes at byte `offset` into `buffer`; returns how many (fewer at the end).
std::size_t read_source_at(const ArchiveSource& source, std::uint64_t offset, void* buffer,
                           std::size_t count);

/// read_archive_start for bytes in memory: the directory block as a read of
/// them gives it and their length.
void read_memory_start(const InMemory& memory, ArchiveStart* start);

}  // namespace parex

#endif  // PAREX_LIBRARY_ARCHIVE_FILE_H_

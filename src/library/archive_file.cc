/*
 * Gives the engine one way to read an archive's bytes, from an open file or from the caller's
 * memory. Either kind first fills an ArchiveStart with its leading block and total length; later
 * reads go through read_source_at.
 */
#include "library/archive_file.h"

#include <algorithm>
#include <cstring>

namespace parex {

namespace {

// Why an archive is not read, after its path.
constexpr std::string_view kNotRegular = "not a regular file; not read as an archive";

}  // namespace

bool open_archive(const char* path, File* archive, Failure* why, NameEncoding encoding) {
  if (!open_path_for_reading(path, encoding, archive)) {
    *why = {kCannotBeOpenedText, last_system_error()};
    return false;
  }
  if (!is_regular_file(*archive)) {
    // The caller owns the handle only on success, so a refused file is closed here.
    close_file(*archive);
    *why = {kNotRegular, kNoReason};
    return false;
  }
  return true;
}

void read_archive_start(File archive, ArchiveStart* start, FileIdentity* identity) {
  start->block_size = read_at(archive, 0, start->block, sizeof start->block);
  FileFacts facts;
  const bool known = file_facts(archive, &facts);
  start->length = known ? facts.length : 0;
  if (identity != nullptr) *identity = known ? facts.identity : FileIdentity{false, 0, {0, 0}};
}

std::size_t read_source_at(const ArchiveSource& source, std::uint64_t offset, void* buffer,
                           std::size_t count) {
  if (!is_in_memory(source)) return read_at(source.file, offset, buffer, count);
  const InMemory& memory = source.memory;
  // Must come before the subtraction, which would wrap for an offset past the end. With length
  // 100, offset 90 and count 16, 10 bytes are copied.
  if (offset >= memory.length) return 0;
  const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, memory.length - offset));
  std::memcpy(buffer, memory.bytes + offset, got);
  return got;
}

void read_memory_start(const InMemory& memory, ArchiveStart* start) {
  start->block_size = read_source_at({kNoFile, memory}, 0, start->block, sizeof start->block);
  start->length = memory.length;
}

}  // namespace parex

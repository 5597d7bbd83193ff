#include "library/archive_file.h"

namespace parex {

bool open_archive(const char* path, File* archive, NameEncoding encoding) {
  if (!open_path_for_reading(path, encoding, archive)) return false;
  if (!is_regular_file(*archive)) {
    close_file(*archive);
    return false;
  }
  return true;
}

void read_archive_start(File archive, ArchiveStart* start) {
  start->block_size = read_at(archive, 0, start->block, sizeof start->block);
  if (!file_length(archive, &start->length)) start->length = 0;
}

std::uint64_t bytes_unpacking_writes(const ArchiveStart& start) {
  return total_entry_bytes(start.block, start.block_size, start.length);
}

bool writes_more_than_it_holds(const ArchiveStart& start) {
  return bytes_unpacking_writes(start) > start.length;
}

DirectoryScan begin_scan(const ArchiveStart& start) {
  return begin_directory(start.block, start.block_size, static_cast<std::uint32_t>(start.length));
}

}  // namespace parex

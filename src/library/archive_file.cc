/*
 * Opens an archive only if it is a regular file, then reads its first block and length.
 */
#include "library/archive_file.h"

namespace parex {

bool open_archive(const char* path, File* archive, NameEncoding encoding) {
  if (!open_path_for_reading(path, encoding, archive)) return false;
  if (!is_regular_file(*archive)) {
    // On false, the caller has nothing to close.
    close_file(*archive);
    return false;
  }
  return true;
}

void read_archive_start(File archive, ArchiveStart* start) {
  start->block_size = read_at(archive, 0, start->block, sizeof start->block);
  // Length 0 beside a nonzero block_size therefore means unmeasured, not empty.
  if (!file_length(archive, &start->length)) start->length = 0;
}

}  // namespace parex

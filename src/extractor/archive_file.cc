/*
 * Opens an archive and takes from it what the directory scan needs. open_archive must have
 * returned true before its File goes to read_archive_start, which leaves it open.
 */
#include "extractor/archive_file.h"

namespace parex {

namespace {

// Why an archive is not read, after its path.
constexpr std::string_view kCannotBeOpened = "cannot be opened: ";
constexpr std::string_view kNotRegular = "not a regular file; not read as an archive";

}  // namespace

bool open_archive(const char* path, File* archive, Failure* why, NameEncoding encoding) {
  // The system's error is fetched right after the failed call, before another call can replace it.
  if (!open_path_for_reading(path, encoding, archive)) {
    *why = {kCannotBeOpened, last_system_error()};
    return false;
  }
  if (!is_regular_file(*archive)) {
    // Closed here, so a false return leaves the caller no file to close.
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

}  // namespace parex

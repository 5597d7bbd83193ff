#include "library/archive_kind.h"

#include "archive/archive.h"
#include "library/names.h"
#include "library/unicode_names.h"

namespace parex {

namespace {

// The archive that -c writes for no files at all: a directory block whose
// first record ends it, and nothing after it.
bool is_empty_archive(const unsigned char* bytes, std::size_t byte_count, std::uint64_t length) {
  return length == kDirectoryBlockSize && byte_count > 0 && bytes[0] == 0x00;
}

}  // namespace

bool is_replaceable_archive(const unsigned char* bytes, std::size_t byte_count,
                            std::uint64_t length, bool unicode, TextCodePage page) {
  // A length of 0 with bytes read is a length that could not be measured.
  if ((length == 0 && byte_count == 0) || is_empty_archive(bytes, byte_count, length)) return true;
  DirectoryScan scan = begin_directory(bytes, byte_count, static_cast<std::uint32_t>(length));
  std::size_t entries = 0;
  ArchiveEntry entry;
  while (read_directory(&scan, &entry)) {
    // An entry without bytes still points somewhere: in an archive that is
    // inside it. A file of another kind often yields one far past its end.
    if (entry.start > length || bytes_past_end(entry, length) > 0) return false;
    if (!is_creatable_name(show_entry(entry, unicode, page))) return false;
    ++entries;
  }
  return entries > 0 && directory_end(scan) != DirectoryEnd::kCut;
}

}  // namespace parex

// For unit tests: an entry as the scan would give it, built by hand, so a
// test of what is done with entries needs no archive bytes.
#ifndef PAREX_ARCHIVE_TEST_ENTRY_H_
#define PAREX_ARCHIVE_TEST_ENTRY_H_

#include <cstdint>
#include <string_view>

#include "archive/archive.h"

namespace parex {

/// The entry named `name` (at most kMaxNameLength bytes are kept) with the
/// given start and size.
inline ArchiveEntry make_entry(std::string_view name, std::uint32_t start, std::int32_t size) {
  ArchiveEntry entry{};
  name.copy(entry.name, kMaxNameLength);
  entry.name_length = name.size();
  entry.start = start;
  entry.size = size;
  return entry;
}

}  // namespace parex

#endif  // PAREX_ARCHIVE_TEST_ENTRY_H_

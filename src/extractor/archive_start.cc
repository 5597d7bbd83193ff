/*
 * Hands an ArchiveStart's fields to the archive code: byte totals are worked out from the full
 * 64-bit length, the scan from its low half.
 */
#include "extractor/archive_start.h"

namespace parex {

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

#include "archive/archive.h"

#include <algorithm>
#include <cstring>

namespace parex {

namespace {

constexpr unsigned char kEndMarker = 0x00;

// Appends the bytes of one name part up to its first space; returns the new
// length of the name.
std::size_t append_part(const unsigned char* part, std::size_t part_size, char* name,
                        std::size_t length) {
  for (std::size_t i = 0; i < part_size && part[i] != kNamePartEnd; ++i) {
    name[length++] = static_cast<char>(part[i]);
  }
  return length;
}

}  // namespace

ArchiveEntry entry_named(std::string_view name, std::uint32_t start, std::int32_t size) {
  ArchiveEntry entry{};
  entry.name_length = name.copy(entry.name, kMaxNameLength);
  entry.name[entry.name_length] = '\0';
  entry.start = start;
  entry.size = size;
  return entry;
}

DirectoryRecord load_record(const unsigned char* bytes) {
  DirectoryRecord record;
  std::memcpy(record.name_field, bytes, sizeof record.name_field);
  std::memcpy(record.extension_field, bytes + sizeof record.name_field,
              sizeof record.extension_field);
  record.start_field = load_le32(bytes + kStartFieldOffset);
  return record;
}

DirectoryScan begin_directory(const unsigned char* bytes, std::size_t byte_count,
                              std::uint32_t length) {
  DirectoryScan scan{bytes, std::min(byte_count, kDirectoryBlockSize), length, 0, 0};
  // Without record 0's start field there is no directory bound, so no entry.
  if (scan.byte_count >= kRecordSize)
    scan.bound = load_le32(bytes + kStartFieldOffset) * kStartUnit;
  return scan;
}

bool read_directory(DirectoryScan* scan, ArchiveEntry* entry) {
  const std::size_t offset = scan->next_record * kRecordSize;
  // The entry needs its own record and the start field of the record after it.
  if (offset + 2 * kRecordSize > scan->byte_count) return false;
  const unsigned char* bytes = scan->bytes + offset;
  if (bytes[0] == kEndMarker) return false;
  if (offset >= scan->bound) return false;

  const DirectoryRecord record = load_record(bytes);
  char taken[kMaxNameLength];
  std::size_t taken_length = append_part(record.name_field, sizeof record.name_field, taken, 0);
  taken_length =
      append_part(record.extension_field, sizeof record.extension_field, taken, taken_length);
  // A 0x00 among the bytes taken ends the name, dropping everything after it.
  const char* zero = static_cast<const char*>(std::memchr(taken, 0, taken_length));
  entry->name_length = zero ? static_cast<std::size_t>(zero - taken) : taken_length;
  std::memcpy(entry->name, taken, entry->name_length);
  entry->name[entry->name_length] = '\0';

  entry->start = record.start_field * kStartUnit;
  const std::uint32_t next = load_le32(bytes + kRecordSize + kStartFieldOffset) * kStartUnit;
  const std::uint32_t end = next == 0 ? scan->length : next;
  entry->size = static_cast<std::int32_t>(end - entry->start);
  ++scan->next_record;
  return true;
}

DirectoryEnd directory_end(const DirectoryScan& scan) {
  const std::size_t offset = scan.next_record * kRecordSize;
  // The tests of read_directory, in its order, but an end record that was
  // read, or the bound, ends the directory whether or not the start field
  // after it was read as well: only an end that lies past the bytes read
  // is a cut. Without record 0's start field there is no bound to end at.
  if (offset < scan.byte_count && scan.bytes[offset] == kEndMarker) return DirectoryEnd::kEndRecord;
  if (scan.byte_count >= kRecordSize && offset >= scan.bound) return DirectoryEnd::kBound;
  if (scan.next_record == kMaxEntries) return DirectoryEnd::kBlockEnd;
  return DirectoryEnd::kCut;
}

bool directory_is_cut(const unsigned char* bytes, std::size_t byte_count) {
  // Where the scan stops depends on the bytes alone, not on the length.
  DirectoryScan scan = begin_directory(bytes, byte_count, 0);
  ArchiveEntry entry;
  while (read_directory(&scan, &entry)) {
  }
  const DirectoryEnd end = directory_end(scan);
  return end == DirectoryEnd::kCut || end == DirectoryEnd::kBlockEnd;
}

std::uint64_t bytes_past_end(const ArchiveEntry& entry, std::uint64_t length) {
  if (entry.size <= 0) return 0;
  const std::uint64_t end = std::uint64_t{entry.start} + static_cast<std::uint64_t>(entry.size);
  return end <= length ? 0 : end - std::max<std::uint64_t>(entry.start, length);
}

std::uint64_t total_entry_bytes(const unsigned char* bytes, std::size_t byte_count,
                                std::uint64_t length) {
  // At most 255 entries of less than 2^31 bytes each: the sum fits easily.
  DirectoryScan scan = begin_directory(bytes, byte_count, static_cast<std::uint32_t>(length));
  std::uint64_t total = 0;
  ArchiveEntry entry;
  while (read_directory(&scan, &entry)) {
    if (entry.size > 0) total += static_cast<std::uint64_t>(entry.size);
  }
  return total;
}

}  // namespace parex

// A second, deliberately plain reading of the directory and of the name rule,
// written from their description alone and sharing no code with src/archive
// or src/extractor, so the fuzz targets can compare the scan's entries and
// the extractor's refusals with it.
#ifndef PAREX_FUZZ_REFERENCE_SCAN_H_
#define PAREX_FUZZ_REFERENCE_SCAN_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parex::fuzz {

/// One entry as the reference reading gives it.
struct ReferenceEntry {
  std::string name;
  std::uint32_t start;
  std::int32_t size;
};

/// The unsigned little-endian number at `at`, or none when its four bytes
/// are not all inside `bytes`.
inline bool reference_le32(std::string_view bytes, std::size_t at, std::uint32_t* value) {
  if (at + 4 > bytes.size()) return false;
  *value = 0;
  for (std::size_t i = 4; i-- > 0;)
    *value = *value * 256u + static_cast<unsigned char>(bytes[at + i]);
  return true;
}

/// The bytes of one name part: the field up to its first space.
inline std::string reference_part(std::string_view field) {
  return std::string(field.substr(0, field.find(' ')));
}

/// Every entry of the directory in `bytes` (the archive's first bytes, of
/// which at most 4096 count) for an archive of `length` bytes. A record is an
/// entry when it is not the end marker, lies before the directory bound, and
/// its own 16 bytes and the start field of the record after it were read.
inline std::vector<ReferenceEntry> reference_scan(std::string_view bytes, std::uint32_t length) {
  bytes = bytes.substr(0, 4096);
  std::vector<ReferenceEntry> entries;
  std::uint32_t bound_field = 0;
  if (!reference_le32(bytes, 12, &bound_field)) return entries;
  const std::uint32_t bound = bound_field * 16u;
  for (std::size_t at = 0; at < bound && at + 32 <= bytes.size() && bytes[at] != '\0'; at += 16) {
    std::string name =
        reference_part(bytes.substr(at, 8)) + reference_part(bytes.substr(at + 8, 4));
    name.resize(std::min(name.size(), name.find('\0')));
    std::uint32_t start_field = 0, next_field = 0;
    reference_le32(bytes, at + 12, &start_field);
    reference_le32(bytes, at + 28, &next_field);
    const std::uint32_t start = start_field * 16u;
    const std::uint32_t end = next_field * 16u == 0 ? length : next_field * 16u;
    entries.push_back({name, start, static_cast<std::int32_t>(end - start)});
  }
  return entries;
}

/// True if the directory in `bytes` (at most 4096 count) is cut by their
/// end: it ends at the first record whose first byte is 0x00, at the first
/// record at or past the bound (once record 0's start field gives one), or
/// at record 255, which has no successor in the block; it is cut when the
/// bytes run out first, before a record's 16 bytes and the start field of
/// the record after it.
inline bool reference_directory_cut(std::string_view bytes) {
  bytes = bytes.substr(0, 4096);
  std::uint32_t bound_field = 0;
  const bool bounded = reference_le32(bytes, 12, &bound_field);
  const std::uint32_t bound = bound_field * 16u;
  for (std::size_t record = 0;; ++record) {
    const std::size_t at = record * 16;
    if (at < bytes.size() && bytes[at] == '\0') return false;
    if (bounded && at >= bound) return false;
    if (record == 255) return false;
    if (at + 32 > bytes.size()) return true;
  }
}

/// Where the reading of a name as code page 932 stands before its next byte.
enum class ReferenceNameState {
  kCharacterStart,  // the next byte begins a character
  kSecondByte,      // the next byte ends a two-byte character
};

/// True if the name rule lets `name` be created as a file: not empty, not
/// "." or "..", no byte 0x2F or 0x3A anywhere, and no 0x5C that is a
/// character of its own in code page 932, where a byte 0x81 to 0x9F or 0xE0
/// to 0xFC begins a two-byte character whose second byte is the next byte.
/// On Linux nothing else is refused by name.
inline bool reference_plain_name(std::string_view name) {
  if (name == "" || name == "." || name == "..") return false;
  ReferenceNameState state = ReferenceNameState::kCharacterStart;
  for (const char c : name) {
    const unsigned byte = static_cast<unsigned char>(c);
    if (byte == 0x2F || byte == 0x3A) return false;
    switch (state) {
      case ReferenceNameState::kSecondByte:
        state = ReferenceNameState::kCharacterStart;
        break;
      case ReferenceNameState::kCharacterStart:
        if (byte == 0x5C) return false;
        if ((0x81 <= byte && byte <= 0x9F) || (0xE0 <= byte && byte <= 0xFC)) {
          state = ReferenceNameState::kSecondByte;
        }
        break;
    }
  }
  return true;
}

/// True if `name` begins with the byte 0x2D, which a later command line
/// would read as an option: unpacking creates such a name only when forced.
inline bool reference_reads_as_option(std::string_view name) {
  return !name.empty() && name[0] == 0x2D;
}

}  // namespace parex::fuzz

#endif  // PAREX_FUZZ_REFERENCE_SCAN_H_

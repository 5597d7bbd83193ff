// A second, deliberately plain reading of the directory, written from the
// format's description alone and sharing no code with src/archive, so the
// fuzz targets can compare the scan's entries with it.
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

}  // namespace parex::fuzz

#endif  // PAREX_FUZZ_REFERENCE_SCAN_H_

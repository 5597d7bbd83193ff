// Fuzz target: the directory scan over any bytes, any count of them and any
// archive length. It checks the scan's contract on every input and compares
// its entries with the reference reading.
//
// The input's bytes are the start of an archive. Each input is scanned twice:
// with the archive length equal to the input's size, as for a real archive
// shorter than its directory block, and with the length taken from the
// input's last four bytes, so that every 32-bit length is reached. Where
// the directory ended (cut by the bytes' end or not) is compared as well.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "archive/archive.h"
#include "reference_scan.h"

namespace {

// At most 255 entries come from a full block; one more step must end it.
constexpr std::size_t kMostEntries = 255;

[[noreturn]] void fail(const char* what, std::size_t record) {
  std::fprintf(stderr, "scan contract broken at entry %zu: %s\n", record, what);
  std::abort();
}

void check_scan(const unsigned char* bytes, std::size_t size, std::uint32_t length) {
  const std::vector<parex::fuzz::ReferenceEntry> expected = parex::fuzz::reference_scan(
      std::string_view(reinterpret_cast<const char*>(bytes), size), length);
  parex::DirectoryScan scan = parex::begin_directory(bytes, size, length);
  parex::ArchiveEntry entry;
  std::size_t count = 0;
  while (parex::read_directory(&scan, &entry)) {
    if (count == kMostEntries) fail("more than 255 entries", count);
    if (entry.name_length > parex::kMaxNameLength) fail("name longer than 12 bytes", count);
    if (std::memchr(entry.name, 0, entry.name_length) != nullptr) fail("0x00 in a name", count);
    if (entry.name[entry.name_length] != '\0') fail("name not terminated", count);
    if (count >= expected.size()) fail("entry the reference does not give", count);
    const parex::fuzz::ReferenceEntry& want = expected[count];
    if (parex::entry_name(entry) != want.name) fail("name differs from the reference", count);
    if (entry.start != want.start) fail("start differs from the reference", count);
    if (entry.size != want.size) fail("size differs from the reference", count);
    ++count;
  }
  if (count != expected.size()) fail("directory ended early", count);
  const bool cut = parex::directory_end(scan) == parex::DirectoryEnd::kCut;
  if (cut != parex::fuzz::reference_directory_cut(
                 std::string_view(reinterpret_cast<const char*>(bytes), size))) {
    fail("directory end differs from the reference", count);
  }
  // The end is final: later calls yield nothing either.
  if (parex::read_directory(&scan, &entry) || parex::read_directory(&scan, &entry)) {
    fail("entry after the end", count);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly sized copy, so that AddressSanitizer reports any read past it.
  const std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  check_scan(bytes.get(), size, static_cast<std::uint32_t>(size));
  if (size >= 4) check_scan(bytes.get(), size, parex::load_le32(bytes.get() + size - 4));
  return 0;
}

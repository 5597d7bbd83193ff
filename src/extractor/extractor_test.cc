#include "extractor/extractor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace parex {
namespace {

ArchiveEntry make_entry(std::string_view name, std::uint32_t start, std::int32_t size) {
  ArchiveEntry entry{};
  name.copy(entry.name, kMaxNameLength);
  entry.name_length = name.size();
  entry.start = start;
  entry.size = size;
  return entry;
}

std::string listing(std::string_view name, std::uint32_t start, std::int32_t size,
                    bool mask_controls = false) {
  char line[kListingLineCapacity];
  const std::size_t length =
      format_listing_line(make_entry(name, start, size), mask_controls, line);
  return std::string(line, length);
}

TEST(FormatListingLine, Columns) {
  struct Case {
    std::string name;
    std::uint32_t start;
    std::int32_t size;
    bool mask;
    std::string expected;
  };
  const Case cases[] = {
      {"ALPHA.TXT", 0x1000, 0x800, false, "ALPHA.TXT      start=    1000 size=     800\n"},
      {"ZERO", 0, 0, false, "ZERO           start=       0 size=       0\n"},
      {"NEG", 0x1010, -16, false, "NEG            start=    1010 size=fffffff0\n"},
      {"ABCDEFGHIJKL", 0xFFFFFFF0, 0x7FFFFFFF, false,
       "ABCDEFGHIJKL   start=fffffff0 size=7fffffff\n"},
      {"", 0x1000, 1, false, "               start=    1000 size=       1\n"},
      // Padding counts bytes: a two-byte character takes two columns.
      {"\x83\x5C.TXT", 0x1000, 1, false, "\x83\x5C.TXT         start=    1000 size=       1\n"},
      {"\x1B[2J\x7F", 0x1000, 1, false, "\x1B[2J\x7F          start=    1000 size=       1\n"},
      {"\x1B[2J\x7F", 0x1000, 1, true, "?[2J?          start=    1000 size=       1\n"},
      {"\x83\x5C\xA0", 0x1000, 1, true, "\x83\x5C\xA0            start=    1000 size=       1\n"},
  };
  for (const Case& c : cases) {
    const std::string line = listing(c.name, c.start, c.size, c.mask);
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(line.size(), 44u);
  }
}

TEST(IsPlainFileName, Table) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"ALPHA.TXT", true},
      {".TXT", true},
      {"...", true},
      {"", false},
      {".", false},
      {"..", false},
      {"A/B", false},
      {"C:X", false},
      {"A\\B", false},
      {"\\", false},
      // 0x5C as the second byte of a two-byte character is no backslash.
      {"\x83\x5C.TXT", true},
      {"\xE0\x5C", true},
      {"\xFC\x5C", true},
      // A lead byte never shields a slash or a colon.
      {"\x83/", false},
      {"\x83:", false},
      // Bytes that begin no character leave a following backslash standing.
      {"\x80\\", false},
      {"\xA0\\", false},
      {"\xFD\\", false},
      // The byte after a lead byte is consumed: here the second 0x83.
      {"\x83\x83\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_file_name(c.name), c.plain) << c.name;
}

TEST(RunParex, UsageNamesParexWithoutProgramName) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  const Console console{stdout, err, false};
  EXPECT_EQ(run_parex(0, nullptr, console), kExitOpenFailure);
  const char* empty_name[] = {"", nullptr};
  EXPECT_EQ(run_parex(1, empty_name, console), kExitOpenFailure);
  std::rewind(err);
  char text[64] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, err);
  std::fclose(err);
  EXPECT_EQ(std::string(text, got), "Usage: parex file \nUsage: parex file \n");
}

}  // namespace
}  // namespace parex

#include "library/archive_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.h"

namespace parex {
namespace {

using namespace std::string_literals;
using builder::make_archive;
using builder::make_record;
using builder::StoredFile;

// A directory block of `records`, padded with 0x00.
std::string block(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  bytes.resize(4096, '\0');
  return bytes;
}

// An end record (first byte 0x00) whose start field bounds the last entry.
std::string end_with_start(std::uint32_t start) {
  std::string record = make_record("", "", start);
  record[0] = '\0';
  return record;
}

// `count` files of 16 bytes each, named F0, F1 ...
std::vector<StoredFile> numbered(int count) {
  std::vector<StoredFile> files;
  for (int k = 0; k < count; ++k) {
    std::string name = std::to_string(k);
    name.insert(name.begin(), 'F');
    files.push_back({name, "", std::string(16, 'f')});
  }
  return files;
}

// Six records that bound the directory at byte 96, each entry starting 16
// bytes before the one before it: every entry starts inside a file of 96
// bytes or more, and all but the last are empty.
std::string descending() {
  std::string records;
  for (std::uint32_t k = 0; k < 6; ++k) records += make_record("D", "", 6 - k);
  return records;
}

// `line` over and over up to `size` bytes.
std::string repeated(const std::string& line, std::size_t size) {
  std::string text;
  while (text.size() < size) text += line;
  text.resize(size);
  return text;
}

struct Case {
  const char* what;
  std::string bytes;  // the whole file
  bool replaceable;
};

// What -c replaces without --force: archives of this kind, odd layouts
// included, and the two empty forms; nothing else, whatever the scan makes
// of its bytes.
TEST(IsReplaceableArchive, Table) {
  const std::string two = make_archive({{"A", ".TXT", std::string(32, 'a')}, {"B", "", "bee"}});
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0\0\0\x01\0\x08\x06\0\0\0"s;
  const std::string notes = "These are my notes.\nNothing here is an archive.\n";
  const Case cases[] = {
      {"an empty file", "", true},
      {"the empty archive -c writes", make_archive({}), true},
      {"a block whose first byte ends it, the rest anything", "\0"s + std::string(4095, 'x'), true},
      {"a 4095-byte block that ends at once", std::string(4095, '\0'), false},
      {"an ended block and data after it", std::string(4097, '\0'), false},
      {"one entry", make_archive({{"A", ".TXT", "alpha"}}), true},
      {"one empty entry", make_archive({{"EMPTY", "", ""}}), true},
      {"255 entries", make_archive(numbered(255)), true},
      {"code page 932 names", make_archive({{"\x83\x5C", ".TXT", "so"}, {"\xB1", "", "a"}}), true},
      {"a gap between entries",
       block({make_record("A", "", 0x100), make_record("B", "", 0x104)}) + std::string(80, 'g'),
       true},
      {"overlapping entries",
       block({make_record("A", "", 0x102), make_record("B", "", 0x101),
              make_record("C", "", 0x100)}) +
           std::string(64, 'o'),
       true},
      {"another directory bound",
       block({make_record("A", "", 0x120), make_record("B", "", 0x123)}) + std::string(0x240, 'x'),
       true},
      {"a directory bound inside the block",
       make_record("A", "", 2) + make_record("B", "", 3) + make_record("DATA", "", 0) +
           std::string(16, 'd'),
       true},
      {"bytes after the last entry",
       block({make_record("A", "", 0x100), end_with_start(0x102)}) + std::string(64, 'x'), true},
      {"cut inside its last entry", two.substr(0, two.size() - 2), true},
      {"cut inside an entry before the last", two.substr(0, 4096 + 16), false},
      {"an entry wholly past the end", block({make_record("A", "", 0x100), end_with_start(0x200)}),
       false},
      {"cut inside its directory", make_archive(numbered(255)).substr(0, 2000), false},
      {"a directory bound at 96 bytes", descending() + make_record("DATA", "", 0), true},
      {"the same cut before its bound", descending() + "DATA", false},
      {"an empty entry that starts past the end",
       block(
           {make_record("A", "", 0x100), make_record("B", "", 0x200), make_record("C", "", 0x100)}),
       false},
      {"no entry before its data", block({make_record("A", "", 0)}) + "data", false},
      {"a name with a slash", make_archive({{"A/B", "", "x"}}), false},
      {"a name with a colon", make_archive({{"C:X", "", "x"}}), false},
      {"a name that is a backslash", make_archive({{"\\", "", "x"}}), false},
      {"a name of two dots", make_archive({{"..", "", "x"}}), false},
      {"an empty name", make_archive({{"", "", "x"}}), false},
      {"a short text file", notes, false},
      {"a text file longer than a block", repeated(notes, 10000), false},
      {"the start of an image", png + std::string(8000, '\x5A'), false},
      {"a tar header", "notes.txt"s + std::string(91, '\0') + "0000644\0"s + std::string(4000, 'x'),
       false},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const std::size_t read = std::min<std::size_t>(c.bytes.size(), 4096);
    EXPECT_EQ(is_replaceable_archive(bytes, read, c.bytes.size(), false), c.replaceable) << c.what;
  }
}

// A length that could not be measured (0) is no empty file when bytes were
// read; names are checked as unpacking with -U checks them.
TEST(IsReplaceableArchive, UnmeasuredLengthAndUnicodeNames) {
  const std::string archive = make_archive({{"\x83\x5C", ".TXT", "so"}});
  const auto* bytes = reinterpret_cast<const unsigned char*>(archive.data());
  EXPECT_FALSE(is_replaceable_archive(bytes, 4096, 0, false));
  EXPECT_TRUE(is_replaceable_archive(bytes, 4096, archive.size(), true));
  const std::string refused = make_archive({{"A:B", "", "x"}});
  EXPECT_FALSE(is_replaceable_archive(reinterpret_cast<const unsigned char*>(refused.data()), 4096,
                                      refused.size(), true));
}

}  // namespace
}  // namespace parex

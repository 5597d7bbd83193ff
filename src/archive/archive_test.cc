#include "archive/archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.h"

namespace parex {
namespace {

using builder::make_record;

struct Listed {
  std::string name;
  std::uint32_t start;
  std::int32_t size;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Listed& e) {
  return os << '"' << e.name << "\" start=" << std::hex << e.start << " size=" << e.size;
}

std::vector<Listed> scan(const std::string& bytes, std::uint32_t length) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  DirectoryScan directory = begin_directory(data, bytes.size(), length);
  std::vector<Listed> entries;
  ArchiveEntry entry;
  while (read_directory(&directory, &entry)) {
    EXPECT_LE(entry.name_length, kMaxNameLength);
    EXPECT_EQ(entry.name[entry.name_length], '\0');
    entries.push_back({std::string(entry_name(entry)), entry.start, entry.size});
  }
  // The end is final.
  EXPECT_FALSE(read_directory(&directory, &entry));
  return entries;
}

// A block of `records` followed by zero bytes up to 4096.
std::string block(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& r : records) bytes += r;
  bytes.resize(kDirectoryBlockSize, '\0');
  return bytes;
}

TEST(LoadLe32, ReadsBytesInFileOrder) {
  const unsigned char bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(load_le32(bytes), 0x12345678u);
  EXPECT_EQ(load_le32(bytes + 4), 0xFFFFFFFFu);
}

TEST(ReadDirectory, WorkedExample) {
  const std::string bytes =
      block({make_record("ALPHA", ".TXT", 0x100), make_record("BETA", ".BIN", 0x180)});
  EXPECT_EQ(scan(bytes, 0x2000),
            (std::vector<Listed>{{"ALPHA.TXT", 0x1000, 0x800}, {"BETA.BIN", 0x1800, 0x800}}));
}

struct NameCase {
  const char* what;
  std::string name_field;       // exactly 8 bytes
  std::string extension_field;  // exactly 4 bytes
  std::string expected;
};

TEST(ReadDirectory, Names) {
  using namespace std::string_literals;
  const NameCase cases[] = {
      {"a space ends each part", "ALPHA   ", ".TXT", "ALPHA.TXT"},
      {"twelve bytes without a space", "ABCDEFGH", "IJKL", "ABCDEFGHIJKL"},
      {"a space inside the name field", "A B     ", ".TXT", "A.TXT"},
      {"a space inside the extension field", "NAME    ", ".T X", "NAME.T"},
      {"no second part", "README  ", "    ", "README"},
      {"leading space gives the second part alone", " IGNORED", ".TXT", ".TXT"},
      {"both parts begin with a space", " X      ", " Y  ", ""},
      {"0x00 ends the name and drops the second part", "AB\0\0\0\0\0\0"s, ".TXT", "AB"},
      {"0x00 inside the extension", "AB      ", ".T\0X"s, "AB.T"},
      {"high bytes pass, 0xA0 does not end a part", "\x83\x5C\xA0Z    ", ".\xFF\x80 ",
       "\x83\x5C\xA0Z.\xFF\x80"},
      {"control bytes pass", "\x1B[2J    ", "    ", "\x1B[2J"},
  };
  for (const NameCase& c : cases) {
    ASSERT_EQ(c.name_field.size(), 8u) << c.what;
    ASSERT_EQ(c.extension_field.size(), 4u) << c.what;
    std::string record = c.name_field + c.extension_field + make_record("", "", 0x100).substr(12);
    const auto entries = scan(block({record}), 0x1010);
    ASSERT_EQ(entries.size(), 1u) << c.what;
    EXPECT_EQ(entries[0].name, c.expected) << c.what;
  }
}

TEST(ReadDirectory, EmptyDirectories) {
  // First byte 0x00: the end marker comes first.
  EXPECT_TRUE(
      scan(block({std::string(1, '\0') + make_record("X", "", 0x100).substr(1)}), 0x2000).empty());
  // A first start field of 0 bounds the directory at offset 0.
  EXPECT_TRUE(
      scan(block({make_record("ALPHA", ".TXT", 0), make_record("B", "", 0x100)}), 0x2000).empty());
  // Nothing read, or too little for record 0's start field.
  EXPECT_TRUE(scan("", 0).empty());
  EXPECT_TRUE(scan(make_record("ALPHA", ".TXT", 0x100).substr(0, 15), 15).empty());
}

TEST(ReadDirectory, BoundStopsTheDirectory) {
  // D = 32: two entries, the second one's end read from bytes 44 to 47 of
  // what is already stored data.
  std::string bytes = make_record("ONE", "", 2) + make_record("TWO", "", 3) +
                      make_record("DATA", "", 5) + std::string(16, 'x');
  EXPECT_EQ(scan(bytes, 0x1000), (std::vector<Listed>{{"ONE", 0x20, 0x10}, {"TWO", 0x30, 0x20}}));
}

TEST(ReadDirectory, SuccessorStartFields) {
  struct Case {
    const char* what;
    std::uint32_t next_field;
    std::int32_t expected_size;
  };
  const Case cases[] = {
      {"zero means the archive's end", 0, 0x1000},
      {"2^28 is zero in 32 bits", 0x10000000, 0x1000},
      {"3 * 2^28 is zero in 32 bits", 0x30000000, 0x1000},
      {"below the entry's own start is negative", 0xFF, -16},
      {"beyond the archive's end reaches past it", 0x1000, 0xF000},
      {"a start field of 2^28 or more loses its top bits", 0x10000200, 0x1000},
  };
  for (const Case& c : cases) {
    const auto entries =
        scan(block({make_record("A", "", 0x100), make_record("B", "", c.next_field)}), 0x2000);
    ASSERT_GE(entries.size(), 1u) << c.what;
    EXPECT_EQ(entries[0].start, 0x1000u) << c.what;
    EXPECT_EQ(entries[0].size, c.expected_size) << c.what;
  }
}

TEST(ReadDirectory, StartFieldProductWrapsModulo32Bits) {
  const auto entries = scan(block({make_record("A", "", 0x10000100)}), 0x1800);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].start, 0x1000u);
  EXPECT_EQ(entries[0].size, 0x800);
}

TEST(ReadDirectory, FullBlockGivesAtMost255Entries) {
  std::string bytes;
  for (std::uint32_t k = 0; k < 256; ++k) {
    std::string name = std::to_string(k);
    name.insert(name.begin(), 'F');
    bytes += make_record(name, "", 0x100 + k);
  }
  ASSERT_EQ(bytes.size(), kDirectoryBlockSize);
  const auto entries = scan(bytes + std::string(64, 'x'), 0x2000);
  ASSERT_EQ(entries.size(), 255u);
  EXPECT_EQ(entries.back().name, "F254");
  EXPECT_EQ(entries.back().size, 16);  // its successor is record 255
  // Bytes beyond the first 4096 are never looked at, even if passed.
  EXPECT_EQ(scan(bytes, 0x2000).size(), 255u);
}

TEST(ReadDirectory, ShortReadBoundsTheScan) {
  // Records 0 and 1 read in full, record 2 only in part: record 0 has its
  // successor's start field, record 1 does not.
  const std::string full = block(
      {make_record("A", "", 0x100), make_record("B", "", 0x101), make_record("C", "", 0x102)});
  EXPECT_EQ(scan(full.substr(0, 47), 47).size(), 1u);
  EXPECT_EQ(scan(full.substr(0, 48), 48).size(), 2u);
  EXPECT_EQ(scan(full.substr(0, 31), 31).size(), 0u);
}

// Why the scan ended: a directory ends inside the file at an end record,
// at the bound or at the block's end; it is cut where the bytes read run
// out first.
TEST(DirectoryEnd, Table) {
  using namespace std::string_literals;
  std::string full_block;
  for (std::uint32_t k = 0; k < 256; ++k) full_block += make_record("F", "", 0x100 + k);
  const std::string three = block(
      {make_record("A", "", 0x100), make_record("B", "", 0x101), make_record("C", "", 0x102)});
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t entries;
    DirectoryEnd end;
  };
  const Case cases[] = {
      {"an end record", three, 3, DirectoryEnd::kEndRecord},
      {"an end record first", block({}), 0, DirectoryEnd::kEndRecord},
      {"an end record first, cut short", "\0ABC"s, 0, DirectoryEnd::kEndRecord},
      {"the bound", make_record("A", "", 2) + make_record("B", "", 3) + "DATADATADATADATA", 2,
       DirectoryEnd::kBound},
      {"a bound of 0", block({make_record("A", "", 0)}), 0, DirectoryEnd::kBound},
      {"the start field that ends an entry not read, before the bound",
       make_record("A", "", 2) + make_record("B", "", 3) + "DATA", 1, DirectoryEnd::kCut},
      {"the block's end", full_block, 255, DirectoryEnd::kBlockEnd},
      {"record 0's successor not read", three.substr(0, 31), 0, DirectoryEnd::kCut},
      {"a block cut short", full_block.substr(0, 4095), 254, DirectoryEnd::kCut},
      {"too little for record 0's start field", "ALPHA"s, 0, DirectoryEnd::kCut},
      {"nothing read", ""s, 0, DirectoryEnd::kCut},
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
    DirectoryScan directory = begin_directory(data, c.bytes.size(), 0x10000);
    std::size_t entries = 0;
    ArchiveEntry entry;
    while (read_directory(&directory, &entry)) ++entries;
    EXPECT_EQ(entries, c.entries) << c.what;
    EXPECT_EQ(directory_end(directory), c.end) << c.what;
  }
}

// Whether the directory ends inside the bytes read, or the scan ran out of
// bytes first and lost what follows.
TEST(DirectoryIsCut, Table) {
  const std::string canonical = block({make_record("A", "", 0x100), make_record("B", "", 0x101)});
  // D = 32: records 0 and 1 are entries, record 2 is past the bound.
  const std::string bounded = make_record("ONE", "", 2) + make_record("TWO", "", 3) +
                              make_record("DATA", "", 5) + std::string(16, 'x');
  std::string full;  // 256 records, none of them an end marker
  for (std::uint32_t k = 0; k < 256; ++k) full += make_record("F", "", 0x100 + k);
  std::string full_bounded = full;  // the same, bounded at record 255
  full_bounded.replace(0, kRecordSize, make_record("F", "", 0xFF));
  struct Case {
    const char* what;
    std::string bytes;
    bool cut;
  };
  const Case cases[] = {
      {"an empty file", "", true},
      {"a 15-byte text file", "hello, parex!\r\n", true},
      {"one byte 0x00: the empty directory", std::string(1, '\0'), false},
      {"an end marker in too few bytes for the bound", std::string(15, '\0'), false},
      {"a bound of 0 read", make_record("X", "", 0), false},
      {"a bound of 0 after its start field wraps", make_record("X", "", 0x10000000), false},
      {"record 0 without its successor's start field", make_record("X", "", 0x100), true},
      {"the whole block", canonical, false},
      {"cut inside record 1: its successor is lost", canonical.substr(0, 47), true},
      {"the end marker's first byte read, but not record 1's successor", canonical.substr(0, 33),
       true},
      {"record 1's successor read: the end marker", canonical.substr(0, 48), false},
      {"the bound ends it inside the bytes", bounded.substr(0, 48), false},
      {"cut before the bound", bounded.substr(0, 40), true},
      {"256 records, no end and no bound inside", full, true},
      {"bytes after the block do not count", full + std::string(64, '\0'), true},
      {"256 records bounded at record 255", full_bounded, false},
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(directory_is_cut(data, c.bytes.size()), c.cut) << c.what;
  }
}

TEST(BytesPastEnd, Table) {
  struct Case {
    std::uint32_t start;
    std::int32_t size;
    std::uint64_t length;
    std::uint64_t outside;
  };
  const Case cases[] = {
      {0x1000, 0x800, 0x2000, 0},
      {0x1000, 0x1000, 0x2000, 0},
      {0x1000, 0x1001, 0x2000, 1},
      {0x3000, 0x100, 0x2000, 0x100},  // starts past the end
      {0x1000, 0, 0x1000, 0},
      {0x1010, -16, 0x1000, 0},  // no bytes at all
      {0xFFFFFFF0, 0x7FFFFFFF, 0x2000, 0x7FFFFFFF},
      // The real length counts, not its low 32 bits.
      {0xFFFFFFF0, 0x20, 0x100000010, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_past_end(entry_named("X", c.start, c.size), c.length), c.outside)
        << c.start << " " << c.size << " " << c.length;
  }
}

// An entry built from a name is the one the scan would give for a record of
// that name: never more than the 12 bytes a record holds, and terminated, so
// code that trusts name_length stays inside the name.
TEST(EntryNamed, KeepsWhatARecordCanHold) {
  struct Case {
    std::string_view name;
    std::string_view kept;
  };
  const Case cases[] = {
      {"", ""},
      {"A.TXT", "A.TXT"},
      {"ABCDEFGH.IJK", "ABCDEFGH.IJK"},
      {"ABCDEFGHI.JKL", "ABCDEFGHI.JK"},
      {"\x83\x5C\x83\x5C\x83\x5C\x83\x5C\x83\x5C\x83\x5C\x83\x5C",
       "\x83\x5C\x83\x5C\x83\x5C\x83\x5C\x83\x5C\x83\x5C"},
  };
  for (const Case& c : cases) {
    const ArchiveEntry entry = entry_named(c.name, 0x1000, -16);
    EXPECT_EQ(entry_name(entry), c.kept) << c.name;
    EXPECT_EQ(entry.name[entry.name_length], '\0') << c.name;
    EXPECT_EQ(entry.start, 0x1000u);
    EXPECT_EQ(entry.size, -16);
  }
}

// The count that decides whether a file is any archive at all: every byte
// that unpacking the whole directory would write, 0xFF past the end
// included, summed in 64 bits.
TEST(TotalEntryBytes, Table) {
  // Entries that follow one another, the last to the end: the data alone.
  const std::string ordinary =
      block({make_record("ONE", "", 0x100), make_record("TWO", "", 0x180)});
  // AWAY lies wholly past the end of any archive shorter than 0x2000 bytes:
  // 0x1000 bytes of 0xFF, whatever the length; END starts past the end too
  // and reads as negative.
  const std::string away = block({make_record("AWAY", "", 0x200), make_record("END", "", 0x300)});
  // Entries of size 0 and below write nothing, wherever they start.
  const std::string empty = block({make_record("NEG", "", 0x300), make_record("ZERO", "", 0x200),
                                   make_record("LAST", "", 0x200)});
  // Two entries run 0xE00 bytes past an end at 0x1200 between them.
  const std::string crossing = block({make_record("ONE", "", 0x100), make_record("TWO", "", 0x180),
                                      make_record("END", "", 0x200)});
  // Three entries that all start at 0 and run to the next record's start or
  // the end: each copies the archive's bytes again.
  const std::string overlapping = block({make_record("A", "", 0x100), make_record("B", "", 0),
                                         make_record("C", "", 0), make_record("D", "", 0)});
  // A sparse archive past 4 GiB: FAR starts at 0xFFFFFF00 and runs to its
  // end; only the low 32 bits of the length reach the scan. A huge first
  // entry reads as negative.
  const std::string far =
      block({make_record("HUGE", "", 0x100), make_record("FAR", "", 0xFFFFFF0)});
  // 254 entries of 0x7FFFFFF0 bytes each, and a last one that wraps round
  // to the end: the sum needs more than 32 bits.
  std::vector<std::string> claims;
  for (std::uint32_t i = 0; i < 255; ++i)
    claims.push_back(make_record("G", "", 0x100 + i * 0x7FFFFFF));
  const std::string claiming = block(claims);
  struct Case {
    const char* what;
    const std::string& bytes;
    std::uint64_t length;
    std::uint64_t total;
  };
  const Case cases[] = {
      {"one after another", ordinary, 0x1A00, 0xA00},
      {"just under the length", away, 0x1001, 0x1000},
      {"at the length", away, 0x1000, 0x1000},
      {"just over the length", away, 0xFFF, 0x1000},
      {"sizes 0 and below", empty, 0x1000, 0},
      {"past the end, summed", crossing, 0x1200, 0x800 + 0x800},
      {"sharing bytes", overlapping, 0x1400, 0x400 + 3 * 0x1400},
      {"past 4 GiB", far, 0x100000080, 0x180},
      {"past 32 bits", claiming, 0x1000, 254 * std::uint64_t{0x7FFFFFF0} + 0xFE0},
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(total_entry_bytes(data, c.bytes.size(), c.length), c.total) << c.what;
  }
}

}  // namespace
}  // namespace parex

#include "extractor/extractor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace parex {
namespace {

namespace fs = std::filesystem;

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
      format_listing_line(make_entry(name, start, size), name, mask_controls, line);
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

TEST(FormatListingLine, DecodedNamesKeepTheColumnsOfTheirBytes) {
  std::string twelve_wide;  // twelve bytes that each became three
  for (int i = 0; i < 12; ++i) twelve_wide += "\uFF71";
  const std::string tail = " start=    1000 size=       1\n";
  struct Case {
    std::string name;  // the entry's bytes
    std::string shown;
    bool mask;
    std::string expected;
  };
  const Case cases[] = {
      // Four bytes of code page 932, two wide characters: ten spaces pad them.
      {"\x83\x5C\x83\x74", "\u30BD\u30D5", false, "\u30BD\u30D5" + std::string(10, ' ') + tail},
      // One byte, one narrow character.
      {"\xB1", "\uFF71", false, "\uFF71" + std::string(13, ' ') + tail},
      {"\x80", "\uFFFD", false, "\uFFFD" + std::string(13, ' ') + tail},
      // Still two spaces after twelve bytes.
      {std::string(12, '\xB1'), twelve_wide, false, twelve_wide + "  " + tail},
      {"\x1B\x83\x5C", "\x1B\u30BD", true, "?\u30BD" + std::string(11, ' ') + tail},
  };
  for (const Case& c : cases) {
    char line[kListingLineCapacity];
    const std::size_t length =
        format_listing_line(make_entry(c.name, 0x1000, 1), c.shown, c.mask, line);
    EXPECT_EQ(std::string(line, length), c.expected) << c.name;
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
    EXPECT_EQ(bytes_past_end(make_entry("X", c.start, c.size), c.length), c.outside)
        << c.start << " " << c.size << " " << c.length;
  }
}

TEST(IsCreatableName, DecodedNamesAreCheckedToo) {
  // The bytes' own check holds with or without decoding.
  EXPECT_TRUE(is_creatable_name(make_entry("\x83\x5C", 0, 0), "\x83\x5C", false));
  EXPECT_TRUE(is_creatable_name(make_entry("\x83\x5C", 0, 0), "\u30BD", true));
  EXPECT_FALSE(is_creatable_name(make_entry("A\\", 0, 0), "A\\", true));
  EXPECT_FALSE(is_creatable_name(make_entry("..", 0, 0), "..", true));
  // A decoded form that holds a separator is refused although the bytes pass.
  EXPECT_FALSE(is_creatable_name(make_entry("\x83\x5C", 0, 0), "A/B", true));
  EXPECT_FALSE(is_creatable_name(make_entry("\x83\x5C", 0, 0), "\\", true));
  EXPECT_TRUE(is_creatable_name(make_entry("\x83\x5C", 0, 0), "\\", false));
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

// Bytes that differ from offset to offset, so a copy from the wrong place or
// to the wrong place shows.
std::string patterned_bytes(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// What copy_entry_data must write: the archive's bytes, 0xFF past its end.
std::string expected_copy(const std::string& archive, std::uint64_t start, std::int32_t size) {
  std::string bytes;
  for (std::int64_t j = 0; j < size; ++j) {
    const std::uint64_t at = start + static_cast<std::uint64_t>(j);
    bytes += at < archive.size() ? archive[at] : '\xFF';
  }
  return bytes;
}

// "" when `got` holds the bytes of `expected`; otherwise where they first
// differ, which says more than two long dumps would.
std::string difference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return "got " + std::to_string(got.size()) + " bytes, expected " +
         std::to_string(expected.size()) + ", first difference at byte " + std::to_string(at);
}

// Copies an entry into a file that already holds `prefix`, so the copy must
// write at the output's position, and returns what the file then holds.
std::string copy_into_file(File archive, std::uint64_t start, std::int32_t size, CopyMethod method,
                           const std::string& path, const std::string& prefix) {
  File out = kNoFile;
  std::string bytes;
  const std::string folder_path = fs::path(path).parent_path().string();
  const std::string name = fs::path(path).filename().string();
  Directory folder = kCurrentDirectory;
  if (!open_directory(folder_path.c_str(), &folder)) return "(cannot open folder)";
  const OutputOpen opened =
      open_output(folder, name.c_str(), NameEncoding::kSystem, OutputMode::kOpenExisting, &out);
  close_directory(folder);
  if (opened != OutputOpen::kOpened) return "(cannot open output)";
  const bool written = truncate_to_empty(out) && write_all(out, prefix.data(), prefix.size()) &&
                       copy_entry_data(archive, start, size, out, method);
  if (!close_file(out) || !written) return "(copy failed)";
  if (!builder::read_file(path, &bytes)) return "(cannot read output)";
  return bytes;
}

// The kernel copy and the block copy give the same bytes for every kind of
// entry: inside the archive, up to its end, running past it (the kernel copy
// stops at the end and blocks fill in 0xFF after it), and wholly past it. An
// archive on another file system (the system memory folder, where present)
// makes the kernel refuse, so the blocks take over from the first byte.
TEST(CopyEntryData, KernelAndBlockCopiesWriteTheSameBytes) {
  constexpr std::uint64_t kBlock = 64 * 1024;
  const std::string archive_bytes = patterned_bytes(3 * kBlock + 1234);
  const std::uint64_t length = archive_bytes.size();
  // Other runs of the suite may share the temporary folder and /dev/shm.
  const std::string unique = "parex-copy-" + std::to_string(std::random_device{}());
  const fs::path work = fs::path(::testing::TempDir()) / unique;
  fs::create_directories(work);
  std::vector<fs::path> archive_folders = {work};
  std::error_code ignored;
  if (fs::is_directory("/dev/shm", ignored)) archive_folders.push_back("/dev/shm");

  struct Case {
    const char* what;
    std::uint64_t start;
    std::int32_t size;
  };
  const Case cases[] = {
      {"empty", 16, 0},
      {"negative size", 16, -16},
      {"a few bytes", 16, 100},
      {"several blocks, unaligned", 5, static_cast<std::int32_t>(2 * kBlock + 7)},
      {"the whole archive", 0, static_cast<std::int32_t>(length)},
      {"up to the end", length - 100, 100},
      {"past the end, across blocks", length - 100, static_cast<std::int32_t>(kBlock + 3)},
      {"from the end", length, 10},
      {"wholly past the end", length + 4096, static_cast<std::int32_t>(kBlock + 3)},
  };
  const std::string prefix = "pre";
  const std::string out_path = (work / "OUT.BIN").string();
  for (const fs::path& folder : archive_folders) {
    const std::string archive_path = (folder / (unique + ".par")).string();
    ASSERT_TRUE(builder::write_file(archive_path, archive_bytes));
    File archive = kNoFile;
    ASSERT_TRUE(open_for_reading(archive_path.c_str(), &archive));
    for (const Case& c : cases) {
      const std::string expected = prefix + expected_copy(archive_bytes, c.start, c.size);
      for (const CopyMethod method : {CopyMethod::kKernelFirst, CopyMethod::kBlocksOnly}) {
        const std::string got = copy_into_file(archive, c.start, c.size, method, out_path, prefix);
        EXPECT_EQ(difference(got, expected), "")
            << c.what << ", archive in " << folder
            << (method == CopyMethod::kKernelFirst ? ", kernel copy" : ", block copy");
      }
    }
    close_file(archive);
    fs::remove(archive_path, ignored);
  }
  fs::remove_all(work, ignored);
}

}  // namespace
}  // namespace parex

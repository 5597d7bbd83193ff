/*
 * Checks the layout code mostly by round trip: names go through split_name, sizes through
 * plan_layout, and both through encode_directory. The block that results is handed to the
 * directory scan by read_back, and the entries it gives, held as Read values, must match the plan.
 * The tests of limits work on sizes alone, so files of gigabytes are planned without any data for
 * them.
 */
#include "archive/layout.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace parex {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

struct Read {
  std::string name;
  std::uint32_t start;
  std::int32_t size;
  bool operator==(const Read&) const = default;
};

// Lets gtest print the entries when a comparison fails. std::hex stays in force, so the size comes
// out in hexadecimal as well as the start.
std::ostream& operator<<(std::ostream& os, const Read& e) {
  return os << '"' << e.name << "\" start=" << std::hex << e.start << " size=" << e.size;
}

// What unpacking sees in `block` for an archive of `length` bytes.
std::vector<Read> read_back(const unsigned char (&block)[kDirectoryBlockSize],
                            std::uint64_t length) {
  // The cast loses nothing for a planned archive, since plan_layout keeps the length below 4 GiB.
  DirectoryScan scan = begin_directory(block, sizeof block, static_cast<std::uint32_t>(length));
  std::vector<Read> entries;
  ArchiveEntry entry;
  while (read_directory(&scan, &entry)) {
    entries.push_back({std::string(entry_name(entry)), entry.start, entry.size});
  }
  return entries;
}

// The width is passed because a field has no terminating 0x00 to stop at.
std::string field(const unsigned char* bytes, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(bytes), width);
}

TEST(StoreRecord, IsTheInverseOfLoadRecord) {
  DirectoryRecord record;
  split_name("ALPHA.TXT", &record);
  // Set after the split, which does not touch it. Its four bytes all differ, so a wrong byte order
  // would show: the lowest, 0x78, must be stored first.
  record.start_field = 0x12345678;
  unsigned char bytes[kRecordSize];
  store_record(record, bytes);
  EXPECT_EQ(field(bytes, kRecordSize), std::string("ALPHA   .TXT\x78\x56\x34\x12", kRecordSize));
  const DirectoryRecord loaded = load_record(bytes);
  EXPECT_EQ(field(loaded.name_field, 8), "ALPHA   ");
  EXPECT_EQ(field(loaded.extension_field, 4), ".TXT");
  EXPECT_EQ(loaded.start_field, 0x12345678u);
}

// Each name is split as expected, and a directory holding it gives it back.
TEST(SplitName, SplitsSoThatTheScanJoinsTheNameBack) {
  struct Case {
    std::string name;
    std::string name_field;
    std::string extension_field;
  };
  // The split depends on the last dot. In "ABCDEFGH." it is at index 8, the furthest the name
  // field allows. "A.TEXT" has five bytes from its dot on, one too many for the extension field,
  // so all six bytes go into the name field. "A.B.CDEFGHIJ" has nine from its last dot on, so it
  // is cut after eight bytes.
  const Case cases[] = {
      {"ALPHA.TXT", "ALPHA   ", ".TXT"},
      {"README", "README  ", "    "},
      {"A", "A       ", "    "},
      {"ABCDEFGH.TXT", "ABCDEFGH", ".TXT"},
      {"ABCDEFGH.", "ABCDEFGH", ".   "},
      {".TXT", "        ", ".TXT"},
      {"A.B.C", "A.B     ", ".C  "},
      // Twelve bytes without a dot, and last dots too far from either end.
      {"ABCDEFGHIJKL", "ABCDEFGH", "IJKL"},
      {"ABCDEFGHI.TX", "ABCDEFGH", "I.TX"},
      {"A.TEXT", "A.TEXT  ", "    "},
      {"A.B.CDEFGHIJ", "A.B.CDEF", "GHIJ"},
      // Code page 932 bytes are bytes like any other.
      {"\x83\x74\x83\x40.TXT", "\x83\x74\x83\x40    ", ".TXT"},
  };
  for (const Case& c : cases) {
    DirectoryRecord record;
    ASSERT_EQ(split_name(c.name, &record), NameSplit::kSplit) << c.name;
    EXPECT_EQ(field(record.name_field, 8), c.name_field) << c.name;
    EXPECT_EQ(field(record.extension_field, 4), c.extension_field) << c.name;

    LayoutPlan plan;
    const std::uint64_t sizes[] = {5};
    ASSERT_EQ(plan_layout(sizes, &plan).status, LayoutStatus::kPlanned);
    unsigned char block[kDirectoryBlockSize];
    encode_directory(plan, std::span(&record, 1), block);
    // The only file is also the last, so it gets no padding: the plan's length is 0x1005 and the
    // size reads back as exactly 5.
    EXPECT_EQ(read_back(block, plan.length), (std::vector<Read>{{c.name, 0x1000, 5}}));
  }
}

TEST(SplitName, RefusesWhatNoRecordCanHold) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded 0x00. Without it "A\0B" would shrink to "A", which splits, and
  // "\0" to the empty name, which is refused for another reason.
  const std::pair<std::string, NameSplit> cases[] = {
      {"", NameSplit::kEmpty},    {"ABCDEFGHI.TXT", NameSplit::kTooLong},
      {"A B", NameSplit::kSpace}, {"A\0B"s, NameSplit::kZero},
      {"\0"s, NameSplit::kZero},
  };
  for (const auto& [name, expected] : cases) {
    DirectoryRecord record;
    EXPECT_EQ(split_name(name, &record), expected) << name;
  }
}

TEST(PlanLayout, PlacesFilesAtMultiplesOf16AfterTheBlock) {
  // File 0 ends at 0x100D, so the next starts at 0x1010. The empty file takes no room and shares
  // its start with file 2, which ends exactly at 0x1020 and needs no padding. File 3 ends at
  // 0x1031, which rounds up to 0x1040. The last end, 0x1045, is not rounded.
  const std::uint64_t sizes[] = {13, 0, 16, 17, 5};
  LayoutPlan plan;
  ASSERT_EQ(plan_layout(sizes, &plan).status, LayoutStatus::kPlanned);
  ASSERT_EQ(plan.count, 5u);
  EXPECT_EQ((std::vector<std::uint64_t>(plan.starts, plan.starts + 5)),
            (std::vector<std::uint64_t>{0x1000, 0x1010, 0x1010, 0x1020, 0x1040}));
  EXPECT_EQ(plan.length, 0x1045u);
  EXPECT_EQ(stored_size(plan, 0), 16u);
  EXPECT_EQ(stored_size(plan, 1), 0u);
  EXPECT_EQ(stored_size(plan, 3), 32u);
  EXPECT_EQ(stored_size(plan, 4), 5u);

  // No files: the directory block alone, an end record first.
  ASSERT_EQ(plan_layout({}, &plan).status, LayoutStatus::kPlanned);
  // The plan still held five files from above, so this also shows that plan_layout resets the
  // count.
  EXPECT_EQ(plan.count, 0u);
  EXPECT_EQ(plan.length, kDirectoryBlockSize);
}

TEST(PlanLayout, Limits) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> sizes;
    LayoutStatus status;
    std::size_t file;
  };
  // The largest size that another file can follow: one byte more would be padded to 2 GiB.
  const std::uint64_t first_below_2g = 2 * kGiB - 16;  // a multiple of 16
  // A first file of first_below_2g ends at 2 GiB + 4080, and a second of 2 GiB - 4096 then ends at
  // 4 GiB - 16. From there an empty last file still fits, while one of 16 bytes ends at 4 GiB and
  // makes the archive too large. If yet another file follows, those 16 bytes are accepted and the
  // refusal falls on the follower, whose start is 4 GiB.
  const Case cases[] = {
      {"255 files fit", std::vector<std::uint64_t>(255, 1), LayoutStatus::kPlanned, 0},
      {"256 files", std::vector<std::uint64_t>(256, 0), LayoutStatus::kTooManyFiles, 255},
      {"last file just below 2 GiB", {2 * kGiB - 1}, LayoutStatus::kPlanned, 0},
      {"last file of 2 GiB", {1, 2 * kGiB}, LayoutStatus::kFileTooLarge, 1},
      {"padding takes a file to 2 GiB", {2 * kGiB - 1, 0}, LayoutStatus::kFileTooLarge, 0},
      {"archive ends at 4 GiB - 1",
       {first_below_2g, 4 * kGiB - 1 - 4096 - first_below_2g},
       LayoutStatus::kPlanned,
       0},
      {"archive ends at 4 GiB",
       {first_below_2g, 4 * kGiB - 4096 - first_below_2g},
       LayoutStatus::kArchiveTooLarge,
       1},
      {"last start at 4 GiB - 16", {first_below_2g, 2 * kGiB - 4096, 0}, LayoutStatus::kPlanned, 0},
      {"last start at 4 GiB - 16, end at 4 GiB",
       {first_below_2g, 2 * kGiB - 4096, 16},
       LayoutStatus::kArchiveTooLarge,
       2},
      {"a start at 4 GiB", {first_below_2g, 2 * kGiB - 4096, 16, 0}, LayoutStatus::kStartTooFar, 3},
  };
  for (const Case& c : cases) {
    LayoutPlan plan;
    const LayoutResult result = plan_layout(c.sizes, &plan);
    EXPECT_EQ(result.status, c.status) << c.what;
    if (c.status != LayoutStatus::kPlanned) {
      EXPECT_EQ(result.file, c.file) << c.what;
    }
  }
}

// For any plan, the scan over the encoded block and the archive's length
// gives back every name and start, and sizes that differ from the files'
// only by the padding before the next file.
TEST(EncodeDirectory, ReadsBackAsPlannedForAnyFiles) {
  // A fixed seed gives the same plans on every run, so a failure can be repeated.
  std::mt19937_64 random(12);
  // Holds neither a space nor a 0x00, so split_name accepts any name of 1 to kMaxNameLength bytes
  // made from it.
  const std::string name_bytes = "ABCXYZ019._-~\x81\x40\x83\xA0\xFF";
  for (int round = 0; round < 300; ++round) {
    const std::size_t count = random() % (kMaxEntries + 1);
    // Mostly small files, now and then large ones that reach toward the limits.
    const std::uint64_t size_range = round % 3 == 0 ? 16 * 1024 * 1024 : 64;
    std::vector<std::uint64_t> sizes;
    std::vector<std::string> names;
    std::vector<DirectoryRecord> records(count);
    for (std::size_t k = 0; k < count; ++k) {
      sizes.push_back(random() % size_range);
      std::string name(1 + random() % kMaxNameLength, 'A');
      for (char& byte : name) byte = name_bytes[random() % name_bytes.size()];
      ASSERT_EQ(split_name(name, &records[k]), NameSplit::kSplit) << name;
      names.push_back(name);
    }
    LayoutPlan plan;
    // Cannot fail even in the large rounds: 255 files of at most 16 MiB each, padding included,
    // come to 4080 MiB, which with the directory block stays below 4 GiB.
    ASSERT_EQ(plan_layout(sizes, &plan).status, LayoutStatus::kPlanned);
    unsigned char block[kDirectoryBlockSize];
    encode_directory(plan, records, block);

    const std::vector<Read> entries = read_back(block, plan.length);
    ASSERT_EQ(entries.size(), count);
    for (std::size_t k = 0; k < count; ++k) {
      EXPECT_EQ(entries[k].name, names[k]);
      EXPECT_EQ(entries[k].start, plan.starts[k]);
      // A size that read back as negative would turn into a huge unsigned value here and fail to
      // match.
      EXPECT_EQ(static_cast<std::uint64_t>(entries[k].size), stored_size(plan, k));
      const std::uint64_t padding = stored_size(plan, k) - sizes[k];
      // A file with another after it has 0 to 15 bytes of padding; below 1 means the last has
      // none.
      EXPECT_LT(padding, k + 1 < count ? kStartUnit : 1u);
      EXPECT_EQ(plan.starts[k] % kStartUnit, 0u);
    }
    // The end record, and nothing after it.
    EXPECT_EQ(block[count * kRecordSize], 0);
    // Even 255 entries leave room for this record: it then starts at byte 4080 and fills the
    // block's last 16 bytes.
    EXPECT_EQ(load_le32(block + count * kRecordSize + kStartFieldOffset), 0u);
  }
}

// Starts and sizes near the limits survive the 32-bit arithmetic of the scan.
TEST(EncodeDirectory, ReadsBackNearTheLimits) {
  // The second start, 0x80000FF0, no longer fits a signed 32-bit value, and the archive's length
  // comes to 0xFFFFFFFF, the greatest allowed.
  const std::uint64_t sizes[] = {2 * kGiB - 16, 2 * kGiB - 4096, 15};
  std::vector<DirectoryRecord> records(3);
  for (DirectoryRecord& record : records) split_name("F", &record);
  LayoutPlan plan;
  ASSERT_EQ(plan_layout(sizes, &plan).status, LayoutStatus::kPlanned);
  unsigned char block[kDirectoryBlockSize];
  encode_directory(plan, records, block);
  EXPECT_EQ(read_back(block, plan.length),
            (std::vector<Read>{
                {"F", 0x1000, 0x7FFFFFF0}, {"F", 0x80000FF0, 0x7FFFF000}, {"F", 0xFFFFFFF0, 15}}));
}

}  // namespace
}  // namespace parex

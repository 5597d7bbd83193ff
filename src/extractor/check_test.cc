#include "extractor/check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive_builder.h"
#include "unit_scratch.h"

namespace parex {
namespace {

// One archive's entries checked in order, as --test walks them: how many
// findings each entry gives and the lines it writes. A refused name is not remembered, so its
// repeat is refused again rather than called a repeat; so is a name that a
// command line would read as an option; a name and its bytes past the end
// are both reported.
TEST(CheckEntry, ReportsEachProblemOfEachEntry) {
  constexpr std::uint64_t kLength = 0x1100;
  struct Case {
    std::string name;
    std::uint32_t start;
    std::int32_t size;
    std::size_t findings;
    std::string lines;
  };
  const std::string refused = "not a plain file name; unpacking would refuse it\n";
  const std::string option =
      "begins with \"-\", which a command line would read as an option;"
      " unpacking would refuse it without --force\n";
  const Case cases[] = {
      {"ONE", 0x1000, 0x10, 0, ""},
      {"A/B", 0x1010, 0x10, 1, "parex: \"A/B\": " + refused},
      {"ONE", 0x1020, 0x10, 1,
       "parex: \"ONE\": repeats an earlier name; unpacking would replace its file\n"},
      {"A/B", 0x1030, 0x10, 1, "parex: \"A/B\": " + refused},
      {"-c", 0x1030, 0x10, 1, "parex: \"-c\": " + option},
      {"-c", 0x1030, 0x10, 1, "parex: \"-c\": " + option},
      {"EMPTY", 0x1040, 0, 0, ""},
      {"NEG", 0x1040, -16, 1,
       "parex: \"NEG\": its size reads as negative; unpacking would create it empty\n"},
      {"LONG", 0x10F0, 0x20, 1,
       "parex: \"LONG\": 16 of its 32 bytes lie past the end of the archive;"
       " unpacking would write them as 0xFF\n"},
      {"..", 0x1200, 1, 2,
       "parex: \"..\": " + refused +
           "parex: \"..\": 1 of its 1 bytes lie past the end of the archive;"
           " unpacking would write them as 0xFF\n"},
  };
  NamesSeen seen;
  seen.count = 0;
  for (const Case& c : cases) {
    const CapturedStream err;
    ASSERT_NE(err.stream, nullptr);
    const ArchiveEntry entry = entry_named(c.name, c.start, c.size);
    EXPECT_EQ(check_entry(show_entry(entry, false), kLength, &seen, err.stream), c.findings)
        << c.name;
    EXPECT_EQ(err.text(), c.lines) << c.name;
  }
  EXPECT_EQ(seen.count, 4u);  // ONE, EMPTY, NEG, LONG
}

// The archive's own finding: none while its entries write no more than it
// holds; past that, how many times its length they write, rounded up to a
// tenth, so a refused archive never reads as 1.0 times.
TEST(FindArchiveProblems, TellsHowManyTimesItsLengthTheEntriesWrite) {
  // ONE runs from 0x1000 to the end, ALL from 0 to the end.
  std::string block = builder::make_record("ONE", "", 0x100) + builder::make_record("ALL", "", 0);
  block.resize(kDirectoryBlockSize, '\0');
  struct Case {
    std::uint64_t length;
    std::string found;  // empty: nothing
  };
  const std::string tail =
      " times the archive's length; unpacking would refuse the archive without --force";
  const Case cases[] = {
      {0x1000, ""},  // ONE is empty, ALL is the directory
      {0x1001, "entries add up to 1.1" + tail},
      {0x2000, "entries add up to 1.5" + tail},
      {0x100000, "entries add up to 2.0" + tail},
  };
  for (const Case& c : cases) {
    ArchiveStart start{};
    std::memcpy(start.block, block.data(), block.size());
    start.block_size = block.size();
    start.length = c.length;
    Findings findings;
    find_archive_problems(start, &findings);
    const std::string found = findings.count == 0 ? "" : std::string(finding_text(findings, 0));
    EXPECT_LE(findings.count, 1u) << c.length;
    EXPECT_EQ(found, c.found) << c.length;
  }
}

// Unpacking's refusal words the same rule as -t's finding, with the bytes
// the entries add up to against the archive's own and that --force unpacks
// it, the page's with the same bytes and no option; a text that does not fit
// its room is cut, never overrun.
TEST(WordGuard, RefusalGivesTheBytesAgainstTheLengthAndForce) {
  // ONE runs from 0x1000 to the end, ALL from 0 to the end: with a length
  // of 0x1001, 1 and 0x1001 bytes.
  std::string block = builder::make_record("ONE", "", 0x100) + builder::make_record("ALL", "", 0);
  block.resize(kDirectoryBlockSize, '\0');
  ArchiveStart start{};
  std::memcpy(start.block, block.data(), block.size());
  start.block_size = block.size();
  start.length = 0x1001;
  const std::string rule = "entries add up to 1.1 times the archive's length";
  char what[kGuardTextCapacity];
  EXPECT_EQ(
      std::string(what, word_guard(start, GuardWording::kRefusal, what, sizeof what)),
      rule + ", 4098 bytes against 4097; nothing is unpacked, --force unpacks it all the same");
  EXPECT_EQ(std::string(what, word_guard(start, GuardWording::kFinding, what, sizeof what)),
            rule + "; unpacking would refuse the archive without --force");
  // The page's, which names no option.
  EXPECT_EQ(std::string(what, word_guard(start, GuardWording::kPage, what, sizeof what)),
            rule + ", 4098 bytes against 4097; unpacking refuses such an archive");
  char small[8] = "xxxxxxx";
  EXPECT_EQ(std::string(small, word_guard(start, GuardWording::kRefusal, small, sizeof small)),
            "entries");
}

// A directory that the file's bytes end inside, told before the guard's
// finding; a directory that ends, at its end marker, tells nothing.
TEST(FindArchiveProblems, TellsACutDirectoryFirst) {
  using builder::make_record;
  std::string whole = make_record("A", "", 0x100) + make_record("B", "", 0x200);
  whole.resize(kDirectoryBlockSize, '\0');
  std::string full;  // 256 records, none of them the end
  for (std::uint32_t k = 0; k < 256; ++k) full += make_record("F", "", 0x100 + k);
  const std::string tail = "; unpacking would take only the entries before the cut";
  struct Case {
    std::string bytes;
    std::uint64_t length;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"hello, parex!\r\n", 15, {"the file ends inside its directory, after 15 bytes" + tail}},
      {"", 0, {"the file ends inside its directory, after 0 bytes" + tail}},
      {whole, 0x3000, {}},
      {full, 0x2000, {"its directory runs past its 4096-byte block" + tail}},
      // A's 0x1000 bytes from a file of 47: cut, and no archive either.
      {whole.substr(0, 47),
       47,
       {"the file ends inside its directory, after 47 bytes" + tail,
        "entries add up to 87.2 times the archive's length;"
        " unpacking would refuse the archive without --force"}},
  };
  for (const Case& c : cases) {
    ArchiveStart start{};
    std::memcpy(start.block, c.bytes.data(), c.bytes.size());
    start.block_size = c.bytes.size();
    start.length = c.length;
    Findings findings;
    find_archive_problems(start, &findings);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < findings.count; ++i) found.emplace_back(finding_text(findings, i));
    EXPECT_EQ(found, c.found) << c.bytes.size() << " bytes";
  }
}

TEST(WriteVerdict, CountsEntriesAndFindings) {
  struct Case {
    TestTally tally;
    std::string line;
  };
  const Case cases[] = {
      {{4, 4, 0}, "parex: \"A.PAR\": 4 entries, no problems\n"},
      {{4, 4, 2}, "parex: \"A.PAR\": 4 entries, 2 problems found\n"},
      {{1, 1, 1}, "parex: \"A.PAR\": 1 entry, 1 problem found\n"},
      {{0, 0, 0}, "parex: \"A.PAR\": 0 entries, no problems\n"},
      {{0, 0, 1}, "parex: \"A.PAR\": 0 entries, 1 problem found\n"},
      // A selection that left entries out says how many were checked.
      {{255, 3, 7}, "parex: \"A.PAR\": 3 of 255 entries, 7 problems found\n"},
      {{1, 0, 0}, "parex: \"A.PAR\": 0 of 1 entry, no problems\n"},
  };
  for (const Case& c : cases) {
    const CapturedStream err;
    ASSERT_NE(err.stream, nullptr);
    write_verdict(err.stream, "A.PAR", c.tally);
    EXPECT_EQ(err.text(), c.line);
  }
}

}  // namespace
}  // namespace parex

// End-to-end tests of -l and -t: listing and testing create and change
// nothing, and --test tells every problem and ends with its verdict.
#include <algorithm>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

using namespace parex::e2e;

// An archive with an existing file's name, a refused name, a repeat and
// bytes past its end, for the options that must touch none of it.
std::string troubled_archive() {
  std::string block = make_record("GOOD", "", 0x100) + make_record("A", "/B", 0x101) +
                      make_record("..", "", 0x102) + make_record("GOOD", "", 0x103) +
                      make_record("\x83\x5C", "", 0x104) + make_record("AWAY", "", 0x200) +
                      make_record("NEG", "", 0x210) + make_record("LAST", "", 0x104);
  block.resize(0x1000, '\0');
  return block + std::string(0x50, 'd');
}

std::string troubled_listing() {
  return text(listing_line("GOOD", 0x1000, 0x10) + listing_line("A/B", 0x1010, 0x10) +
              listing_line("..", 0x1020, 0x10) + listing_line("GOOD", 0x1030, 0x10) +
              listing_line("\x83\x5C", 0x1040, 0xFC0) + listing_line("AWAY", 0x2000, 0x100) +
              listing_line("NEG", 0x2100, 0xFFFFEF40) + listing_line("LAST", 0x1040, 0x10));
}

TEST_F(E2E, ListOnlyCreatesAndChangesNothing) {
  const std::string archive = troubled_archive();
  for (const Args& args : {Args{"-l"}, Args{"--list"}, Args{"-ln"}, Args{"-l", "-d", "NEW"},
                           Args{"-dNEW", "--list", "-n"}}) {
    ASSERT_TRUE(fresh_scratch());
    put("T.PAR", archive);
    put("GOOD", "kept as it is");
    const Outcome outcome = run(with(args, "T.PAR"));
    EXPECT_EQ(outcome.status, 0) << where(args);
    EXPECT_EQ(outcome.out, troubled_listing()) << where(args);
    EXPECT_EQ(outcome.err, "") << where(args);
    EXPECT_EQ(listing(), (std::vector<std::string>{"GOOD", "T.PAR"})) << where(args);
    EXPECT_EQ(get("GOOD"), "kept as it is");
    EXPECT_EQ(get("T.PAR"), archive);
  }
}

TEST_F(E2E, TestReportsEveryProblemAndWritesNothing) {
  const std::string archive = troubled_archive();
  // Its entries write 0x1110 bytes, more than its 0x1050: the archive's own
  // finding comes before the entries'.
  const std::string reports = text(
      "parex: \"T.PAR\": entries add up to 1.1 times the archive's length;"
      " unpacking would refuse the archive without --force\n"
      "parex: \"A/B\": not a plain file name; unpacking would refuse it\n"
      "parex: \"..\": not a plain file name; unpacking would refuse it\n"
      "parex: \"GOOD\": repeats an earlier name; unpacking would replace its file\n"
      "parex: \"\x83\x5C\": 4016 of its 4032 bytes lie past the end of the archive;"
      " unpacking would write them as 0xFF\n"
      "parex: \"AWAY\": 256 of its 256 bytes lie past the end of the archive;"
      " unpacking would write them as 0xFF\n"
      "parex: \"NEG\": its size reads as negative; unpacking would create it empty\n"
      "parex: \"T.PAR\": 8 entries, 7 problems found\n");
  for (const Args& args : {Args{"-t"}, Args{"--test"}, Args{"-lt"}, Args{"-tn", "-d", "NEW"}}) {
    ASSERT_TRUE(fresh_scratch());
    put("T.PAR", archive);
    const Outcome outcome = run(with(args, "T.PAR"));
    EXPECT_EQ(outcome.status, 3) << where(args);
    EXPECT_EQ(outcome.out, troubled_listing()) << where(args);
    EXPECT_EQ(outcome.err, reports) << where(args);
    EXPECT_EQ(listing(), std::vector<std::string>{"T.PAR"}) << where(args);
    EXPECT_EQ(get("T.PAR"), archive) << where(args);
  }

  ASSERT_TRUE(fresh_scratch());
  put("CLEAN.PAR", make_archive({{"ONE", "", std::string(16, '1')}, {"\x83\x5C", "", "2"}}));
  const Outcome clean = run({"-t", "CLEAN.PAR"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out,
            text(listing_line("ONE", 0x1000, 0x10) + listing_line("\x83\x5C", 0x1010, 1)));
  EXPECT_EQ(clean.err, text("parex: \"CLEAN.PAR\": 2 entries, no problems\n"));
  EXPECT_EQ(listing(), std::vector<std::string>{"CLEAN.PAR"});
}

// A file that ends inside its own directory is told, before any listing
// line; every walk of --test ends with its verdict, which --quiet leaves out.
TEST_F(E2E, TestTellsACutDirectoryAndEndsWithAVerdict) {
  // The line that tells a directory cut after `bytes` bytes.
  const auto cut_line = [](const std::string& file, const std::string& bytes) {
    return "parex: \"" + file + "\": the file ends inside its directory, after " + bytes +
           " bytes; unpacking would take only the entries before the cut\n";
  };
  const std::string notes = "buy milk, eggs\n";  // 15 bytes
  const std::string whole = make_archive({{"ONE", "", std::string(16, '1')},
                                          {"TWO", ".TXT", std::string(16, '2')},
                                          {"THREE", "", "3"}});
  // Cut inside record 1: ONE is the only entry the scan can take, and its
  // bytes all lie past the new end.
  const std::string cut_archive = whole.substr(0, 40);
  const std::string empty_archive(0x1000, '\0');
  struct Case {
    Args args;  // the file is named last
    std::string file, bytes;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"-t"},
       "notes.txt",
       notes,
       3,
       "",
       cut_line("notes.txt", "15") + "parex: \"notes.txt\": 0 entries, 1 problem found\n"},
      {{"-qt"}, "notes.txt", notes, 3, "", cut_line("notes.txt", "15")},
      {{"-t"},
       "EMPTY.PAR",
       "",
       3,
       "",
       cut_line("EMPTY.PAR", "0") + "parex: \"EMPTY.PAR\": 0 entries, 1 problem found\n"},
      {{"-t"},
       "CUT.PAR",
       cut_archive,
       3,
       listing_line("ONE", 0x1000, 0x10),
       cut_line("CUT.PAR", "40") +
           "parex: \"ONE\": 16 of its 16 bytes lie past the end of the archive;"
           " unpacking would write them as 0xFF\n"
           "parex: \"CUT.PAR\": 1 entry, 2 problems found\n"},
      {{"-t"},
       "A.PAR",
       whole,
       0,
       listing_line("ONE", 0x1000, 0x10) + listing_line("TWO.TXT", 0x1010, 0x10) +
           listing_line("THREE", 0x1020, 1),
       "parex: \"A.PAR\": 3 entries, no problems\n"},
      {{"--test", "--quiet"}, "A.PAR", whole, 0, "", ""},
      {{"-t"}, "NONE.PAR", empty_archive, 0, "", "parex: \"NONE.PAR\": 0 entries, no problems\n"},
      // An include that matches nothing fails the run after the verdict.
      {{"-t", "--include=FOUR"},
       "A.PAR",
       whole,
       1,
       "",
       "parex: \"A.PAR\": 0 of 3 entries, no problems\n"
       "parex: \"FOUR\": no entry matches\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put(c.file, c.bytes);
    const Args args = with(c.args, c.file);
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, c.status) << where(args);
    EXPECT_EQ(outcome.out, text(c.out)) << where(args);
    EXPECT_EQ(outcome.err, text(c.err)) << where(args);
    EXPECT_EQ(listing(), std::vector<std::string>{c.file}) << where(args);
    EXPECT_EQ(get(c.file), c.bytes) << where(args);
  }

  // Under --json the cut is the first problem of the first object, and the
  // verdict still a line of its own.
  ASSERT_TRUE(fresh_scratch());
  put("CUT.PAR", cut_archive);
  const Outcome json = run({"-t", "--json", "CUT.PAR"});
  EXPECT_EQ(json.status, 3);
  EXPECT_EQ(json.out,
            text("{\"name\": \"ONE\", \"name_bytes\": \"4f4e45\", \"start\": 4096, \"size\": 16, "
                 "\"past_end\": 16, \"problems\": [\"the file ends inside its directory, after "
                 "40 bytes; unpacking would take only the entries before the cut\", \"16 of its "
                 "16 bytes lie past the end of the archive; unpacking would write them as "
                 "0xFF\"]}\n"));
  EXPECT_EQ(json.err, text("parex: \"CUT.PAR\": 1 entry, 2 problems found\n"));
}

}  // namespace

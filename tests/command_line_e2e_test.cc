// End-to-end tests of the command line itself: help and version, the
// mistakes it refuses, "--" and "-", and options wherever they stand.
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

// Expects `line`, then the usage line, on standard error and status 1.
void expect_mistake(const Outcome& outcome, const std::string& line, const Args& args) {
  EXPECT_EQ(outcome.status, 1) << where(args);
  EXPECT_EQ(outcome.out, "") << where(args);
  // Only with an exact program name can the whole text be compared. Otherwise the name after
  // "Usage: " is left open, and the start and end of the output are checked instead.
  if (exact_program_name()) {
    EXPECT_EQ(outcome.err, text(line + "Usage: parex file \n")) << where(args);
  } else {
    // A reverse search from position 0 can match only there, so a result of 0 means the output
    // starts with this text.
    EXPECT_EQ(outcome.err.rfind(text(line + "Usage: "), 0), 0u) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(text(" file \n"))) << outcome.err;
  }
}

TEST_F(E2E, HelpAndVersionGoToStandardOutput) {
  // The first deciding option wins: "-h" before the unknown "-x" still prints help, while the
  // mistakes test below has "-x" before "--help" and gets the error.
  for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"-lh", "A.PAR"}, Args{"-h", "-x"},
                           Args{"A.PAR", "--help"}}) {
    // Each case gets a fresh folder, so a file unpacked by one case cannot show up in the listing
    // check of the next.
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", make_archive({{"ONE", "", "1"}}));
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << where(args);
    EXPECT_EQ(outcome.err, "") << where(args);
    EXPECT_EQ(outcome.out.rfind(text("Usage: parex [OPTION]... ARCHIVE...\n"), 0), 0u)
        << outcome.out;
    for (const char* option :
         {"-l, --list", "-t, --test", "-d, --directory=DIR", "-n, --no-clobber", "-U, --unicode",
          "-h, --help", "-V, --version"}) {
      EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
    }
    // ONE must not appear, even when the archive is named before "--help": the option keeps the
    // archive from being unpacked.
    EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"}) << where(args);
  }
  for (const Args& args :
       {Args{"-V"}, Args{"--version", "A.PAR"}, Args{"-nV"}, Args{"A.PAR", "-V"}}) {
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", make_archive({{"ONE", "", "1"}}));
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << where(args);
    // The version macro must expand to a string literal, since it is joined to its neighbours at
    // compile time.
    EXPECT_EQ(outcome.out, text("parex " PAREX_EXPECTED_VERSION "\n")) << where(args);
    EXPECT_EQ(outcome.err, "") << where(args);
    EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"}) << where(args);
  }
}

TEST_F(E2E, CommandLineMistakesNameTheOption) {
  struct Case {
    Args args;
    std::string line;
  };
  // The message names just the part at fault: "-lx" is reported as -x, and "--frob=1" as --frob
  // without its value. "--dir" is refused, so a shortened long option is not accepted for
  // --directory.
  const Case cases[] = {
      {{"-x", "A.PAR"}, "parex: unknown option -x\n"},
      {{"-lx", "A.PAR"}, "parex: unknown option -x\n"},
      {{"-x", "--help"}, "parex: unknown option -x\n"},
      {{"--frob=1", "A.PAR"}, "parex: unknown option --frob\n"},
      {{"--dir=OUT", "A.PAR"}, "parex: unknown option --dir\n"},
      {{"-d"}, "parex: option -d needs a value\n"},
      {{"-l", "--directory"}, "parex: option --directory needs a value\n"},
      {{"--list=yes", "A.PAR"}, "parex: option --list takes no value\n"},
      // Typed last, after the archive: still a mistake, and nothing unpacked.
      {{"A.PAR", "-x"}, "parex: unknown option -x\n"},
      {{"A.PAR", "-l", "--frob"}, "parex: unknown option --frob\n"},
      {{"A.PAR", "-d"}, "parex: option -d needs a value\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", make_archive({{"ONE", "", "1"}}));
    expect_mistake(run(c.args, {.program_name = "parex"}), c.line, c.args);
    // Where A.PAR comes first, this shows that the whole command line is checked before any entry
    // is written.
    EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"}) << where(c.args);
  }
}

TEST_F(E2E, DoubleDashEndsOptionsAndLoneDashIsAPath) {
  put("-", make_archive({{"FROM", ".DSH", "dash"}}));
  put("-l", make_archive({{"FROM", ".L", "ell"}}));
  const Outcome lone_dash = run({"-"});
  EXPECT_EQ(lone_dash.status, 0);
  // A single archive is listed without a "==> name <==" heading; the runs with two archives below
  // expect one for each.
  EXPECT_EQ(lone_dash.out, text(listing_line("FROM.DSH", 0x1000, 4)));
  EXPECT_EQ(get("FROM.DSH"), "dash");

  // Taken as an option, "-l" would leave this run without an archive, and FROM.L would not be
  // unpacked.
  const Outcome after_dashes = run({"--", "-l"});
  EXPECT_EQ(after_dashes.status, 0);
  EXPECT_EQ(get("FROM.L"), "ell");

  // After "--", wherever it stands, every argument is an archive.
  fs::remove(work_ / "FROM.L");
  // Left in place, the files from the two runs above would satisfy the listing check further down
  // without being unpacked again.
  fs::remove(work_ / "FROM.DSH");
  // The first "-l" is the option and the second, after "--", is the file of that name. The
  // headings follow the order of the arguments.
  const Outcome listed = run({"-l", "--", "-l", "-"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, text("==> -l <==\n" + listing_line("FROM.L", 0x1000, 3) + "==> - <==\n" +
                             listing_line("FROM.DSH", 0x1000, 4)));
  const Outcome after_archive = run({"-", "--", "-l"});
  EXPECT_EQ(after_archive.status, 0);
  EXPECT_EQ(after_archive.out, text("==> - <==\n" + listing_line("FROM.DSH", 0x1000, 4) +
                                    "==> -l <==\n" + listing_line("FROM.L", 0x1000, 3)));
  EXPECT_EQ(listing(), (std::vector<std::string>{"-", "-l", "FROM.DSH", "FROM.L"}));

  // Options without an archive: the usage line, as with no argument at all.
  for (const Args& args : {Args{"--"}, Args{"-l"}, Args{"-n", "--"}}) {
    const Outcome outcome = run(args, {.program_name = "parex"});
    EXPECT_EQ(outcome.status, 1) << where(args);
    EXPECT_EQ(outcome.out, "") << where(args);
    if (exact_program_name()) {
      EXPECT_EQ(outcome.err, text("Usage: parex file \n")) << where(args);
    }
  }
}

// Options count wherever they stand, after the archive too, each value
// taken from the next argument as anywhere: an option typed last is never
// ignored while the run does something else.
TEST_F(E2E, OptionsAfterTheArchiveCount) {
  // ONE fills exactly 16 bytes, so TWO starts right behind it, at 0x1000 + 0x10 = 0x1010, with no
  // padding between them.
  const std::string archive = make_archive({{"ONE", "", std::string(16, '1')}, {"TWO", "", "two"}});
  const std::string lines =
      text(listing_line("ONE", 0x1000, 0x10) + listing_line("TWO", 0x1010, 3));
  using Files = std::map<std::string, std::string>;
  const Files unpacked = {{"ONE", std::string(16, '1')}, {"TWO", "two"}};
  struct Case {
    Args args;
    std::string out;
    std::string folder;  // where the entries' files land; "": the work folder
    Files files;         // the entries' files there
    std::string err = "";
  };
  // In "-ndOUT" the letter d takes the rest of the cluster, OUT, as its value. "-q" drops the
  // listing but still unpacks, "--include" narrows both the listing and the files, and "-O" sends
  // the contents to standard output and leaves no files.
  const Case cases[] = {
      {{"sample.par", "-l"}, lines, "", {}},
      {{"sample.par", "--test"}, lines, "", {}, "parex: \"sample.par\": 2 entries, no problems\n"},
      {{"-d", "yy", "sample.par", "-q"}, "", "yy", unpacked},
      {{"sample.par", "-d", "OUT"}, lines, "OUT", unpacked},
      {{"sample.par", "-ndOUT"}, lines, "OUT", unpacked},
      {{"sample.par", "--include", "T*"},
       text(listing_line("TWO", 0x1010, 3)),
       "",
       {{"TWO", "two"}}},
      {{"sample.par", "-O"}, std::string(16, '1') + "two", "", {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("sample.par", archive);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 0) << where(c.args);
    // Compared as it stands, because the listings in the table have already been through text(),
    // while the bytes that "-O" writes are expected raw.
    EXPECT_EQ(outcome.out, c.out) << where(c.args);
    EXPECT_EQ(outcome.err, text(c.err)) << where(c.args);
    Files files = c.files;
    if (c.folder.empty()) {
      // The archive lies in the same folder as the entries here, so it is expected among them,
      // with its bytes unchanged.
      files["sample.par"] = archive;
      expect_files(work_, files);
    } else {
      std::vector<std::string> names = {"sample.par", c.folder};
      // The place of the folder depends on its name: "OUT" sorts before "sample.par" and "yy"
      // after it.
      std::sort(names.begin(), names.end());
      // Only the archive and the folder may be here; an entry unpacked beside the archive instead
      // of into the folder would fail this.
      EXPECT_EQ(listing(), names) << where(c.args);
      expect_files(work_ / c.folder, files);
    }
  }
}

}  // namespace

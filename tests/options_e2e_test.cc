// End-to-end tests of the options: run the built program with them and
// compare every byte it leaves behind, as for the plain command line.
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
  if (exact_program_name()) {
    EXPECT_EQ(outcome.err, text(line + "Usage: parex file \n")) << where(args);
  } else {
    EXPECT_EQ(outcome.err.rfind(text(line + "Usage: "), 0), 0u) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(text(" file \n"))) << outcome.err;
  }
}

TEST_F(E2E, HelpAndVersionGoToStandardOutput) {
  for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"-lh", "A.PAR"}, Args{"-h", "-x"},
                           Args{"A.PAR", "--help"}}) {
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
    EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"}) << where(args);
  }
  for (const Args& args :
       {Args{"-V"}, Args{"--version", "A.PAR"}, Args{"-nV"}, Args{"A.PAR", "-V"}}) {
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", make_archive({{"ONE", "", "1"}}));
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << where(args);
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
    EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"}) << where(c.args);
  }
}

TEST_F(E2E, DoubleDashEndsOptionsAndLoneDashIsAPath) {
  put("-", make_archive({{"FROM", ".DSH", "dash"}}));
  put("-l", make_archive({{"FROM", ".L", "ell"}}));
  const Outcome lone_dash = run({"-"});
  EXPECT_EQ(lone_dash.status, 0);
  EXPECT_EQ(lone_dash.out, text(listing_line("FROM.DSH", 0x1000, 4)));
  EXPECT_EQ(get("FROM.DSH"), "dash");

  const Outcome after_dashes = run({"--", "-l"});
  EXPECT_EQ(after_dashes.status, 0);
  EXPECT_EQ(get("FROM.L"), "ell");

  // After "--", wherever it stands, every argument is an archive.
  fs::remove(work_ / "FROM.L");
  fs::remove(work_ / "FROM.DSH");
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
    EXPECT_EQ(outcome.out, c.out) << where(c.args);
    EXPECT_EQ(outcome.err, text(c.err)) << where(c.args);
    Files files = c.files;
    if (c.folder.empty()) {
      files["sample.par"] = archive;
      expect_files(work_, files);
    } else {
      std::vector<std::string> names = {"sample.par", c.folder};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(listing(), names) << where(c.args);
      expect_files(work_ / c.folder, files);
    }
  }
}

// Two archives, as dropped onto the program at once: both hold BOTH.
std::string first_archive() {
  return make_archive({{"ONE", "", std::string(16, '1')}, {"BOTH", "", std::string(16, 'a')}});
}
std::string second_archive() {
  return make_archive({{"BOTH", "", std::string(16, 'b')}, {"THREE", "", "3"}});
}
std::string first_lines() {
  return listing_line("ONE", 0x1000, 0x10) + listing_line("BOTH", 0x1010, 0x10);
}
std::string second_lines() {
  return listing_line("BOTH", 0x1000, 0x10) + listing_line("THREE", 0x1010, 1);
}

// Each archive in the order given, with the same options, into the same
// folder: a later archive's file replaces an earlier one's of its name, as
// a later entry's does. Each listing is headed by its archive's name; with
// one archive there is no heading.
TEST_F(E2E, SeveralArchivesAreWorkedInTurn) {
  const std::string both =
      text("==> A.PAR <==\n" + first_lines() + "==> B.PAR <==\n" + second_lines());
  using Files = std::map<std::string, std::string>;
  const Files unpacked = {
      {"ONE", std::string(16, '1')}, {"BOTH", std::string(16, 'b')}, {"THREE", "3"}};
  struct Case {
    Args args;
    std::string out;
    std::string err;
    std::string folder;  // where the entries' files land; "": the work folder
    Files files;
  };
  const Case cases[] = {
      {{"A.PAR", "B.PAR"}, both, "", "", unpacked},
      {{"-d", "OUT", "A.PAR", "B.PAR"}, both, "", "OUT", unpacked},
      {{"A.PAR", "-d", "OUT", "B.PAR"}, both, "", "OUT", unpacked},
      {{"-n", "A.PAR", "B.PAR"},
       both,
       "parex: \"BOTH\": exists; not replaced\n",
       "",
       {{"ONE", std::string(16, '1')}, {"BOTH", std::string(16, 'a')}, {"THREE", "3"}}},
      {{"A.PAR", "B.PAR", "-l"}, both, "", "", {}},
      {{"-q", "A.PAR", "B.PAR"}, "", "", "", unpacked},
      {{"A.PAR"},
       text(first_lines()),
       "",
       "",
       {{"ONE", std::string(16, '1')}, {"BOTH", std::string(16, 'a')}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", first_archive());
    put("B.PAR", second_archive());
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 0) << where(c.args);
    EXPECT_EQ(outcome.out, c.out) << where(c.args);
    EXPECT_EQ(outcome.err, text(c.err)) << where(c.args);
    Files files = c.files;
    if (c.folder.empty()) {
      files["A.PAR"] = first_archive();
      files["B.PAR"] = second_archive();
      expect_files(work_, files);
    } else {
      EXPECT_EQ(listing(), (std::vector<std::string>{"A.PAR", "B.PAR", c.folder})) << where(c.args);
      expect_files(work_ / c.folder, files);
    }
  }
}

// A failure ends the run at once, as it ends an archive's walk: no later
// archive is opened, and the last heading names the archive that failed.
TEST_F(E2E, SeveralArchivesStopAtTheFirstFailure) {
  const std::string refused = make_archive({{"FIRST", "", std::string(16, 'f')}, {"..", "", "up"}});
  const std::string notes =
      "These are my notes.\nNothing here is an archive: the first bytes\n"
      "read as a directory of records all the same.\n";
  using Files = std::map<std::string, std::string>;
  struct Case {
    Args args;
    std::string out;
    Files files;  // the entries' files in the work folder afterwards
  };
  const Case cases[] = {
      {{"MISSING.PAR", "B.PAR"}, "==> MISSING.PAR <==\n", {}},
      {{"A.PAR", "MISSING.PAR", "B.PAR"},
       "==> A.PAR <==\n" + first_lines() + "==> MISSING.PAR <==\n",
       {{"ONE", std::string(16, '1')}, {"BOTH", std::string(16, 'a')}}},
      {{"R.PAR", "B.PAR"},
       "==> R.PAR <==\n" + listing_line("FIRST", 0x1000, 0x10) + listing_line("..", 0x1010, 2),
       {{"FIRST", std::string(16, 'f')}}},
      {{"-d", "OUT", "NOTES.TXT", "B.PAR"}, "==> NOTES.TXT <==\n", {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("B.PAR", second_archive());
    put("A.PAR", first_archive());
    put("R.PAR", refused);
    put("NOTES.TXT", notes);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1) << where(c.args);
    EXPECT_EQ(outcome.out, text(c.out)) << where(c.args);
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << where(c.args);
    Files files = c.files;
    files["A.PAR"] = first_archive();
    files["B.PAR"] = second_archive();
    files["R.PAR"] = refused;
    files["NOTES.TXT"] = notes;
    expect_files(work_, files);
  }
  // A write that fails (status 2) ends the run too: one message, for the
  // first archive's data only.
  ASSERT_TRUE(fresh_scratch());
  put("BIG.PAR", make_archive({{"BIG", "", std::string(100000, 'x')}}));
  put("B.PAR", second_archive());
  const Outcome failed = run({"-O", "BIG.PAR", "B.PAR"}, {.closed_output = true});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.err, text(kWriteFailed));
}

// Standard output that is a later archive is refused before the first
// archive is listed or unpacked: the first one's listing or bytes would land
// in the later one. Wine tells no volume of a standard output handle, so
// there the refusal cannot be shown.
TEST_F(E2E, StandardOutputThatIsALaterArchiveIsRefusedFirst) {
  if (windows_target()) GTEST_SKIP() << "Wine tells no volume of a standard output handle";
  const std::string refused =
      "parex: \"B.PAR\": standard output is this archive; nothing is written\n";
  for (const Redirect how : {Redirect::kAppend, Redirect::kReadWrite}) {
    for (const Args& args : {Args{}, Args{"-O"}, Args{"-l"}, Args{"--json", "-t"}}) {
      SCOPED_TRACE(where(args) + (how == Redirect::kAppend ? " >>" : " 1<>"));
      ASSERT_TRUE(fresh_scratch());
      put("A.PAR", first_archive());
      put("B.PAR", second_archive());
      const Outcome outcome =
          run(with(with(args, "A.PAR"), "B.PAR"), {.output_into = OutputInto{"B.PAR", how}});
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, text(refused));
      expect_files(work_, {{"A.PAR", first_archive()}, {"B.PAR", second_archive()}});
    }
  }
}

// What --test finds does not end the run: every archive is checked, each
// on its own (BOTH is in both, and no repeat), and the status is 3 if any
// archive had a finding. A failure after it still ends the run with its
// own status.
TEST_F(E2E, SeveralArchivesAreAllTested) {
  put("A.PAR", first_archive());
  put("B.PAR", second_archive());
  put("T.PAR", make_archive({{"A", "/B", std::string(16, 't')}, {"GOOD", "", "g"}}));
  const std::string tested_lines =
      "==> T.PAR <==\n" + listing_line("A/B", 0x1000, 0x10) + listing_line("GOOD", 0x1010, 1);
  // Each archive's findings end with its own verdict.
  const std::string finding =
      "parex: \"A/B\": not a plain file name; unpacking would refuse it\n"
      "parex: \"T.PAR\": 2 entries, 1 problem found\n";
  const std::string clean_b = "parex: \"B.PAR\": 2 entries, no problems\n";

  const Outcome found = run({"-t", "T.PAR", "B.PAR"});
  EXPECT_EQ(found.status, 3);
  EXPECT_EQ(found.out, text(tested_lines + "==> B.PAR <==\n" + second_lines()));
  EXPECT_EQ(found.err, text(finding + clean_b));

  const Outcome clean = run({"A.PAR", "-t", "B.PAR"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out,
            text("==> A.PAR <==\n" + first_lines() + "==> B.PAR <==\n" + second_lines()));
  EXPECT_EQ(clean.err, text("parex: \"A.PAR\": 2 entries, no problems\n" + clean_b));

  // An archive that cannot be opened gets no verdict: nothing was checked.
  const Outcome then_missing = run({"-t", "T.PAR", "MISSING.PAR", "B.PAR"});
  EXPECT_EQ(then_missing.status, 1);
  EXPECT_EQ(then_missing.out, text(tested_lines + "==> MISSING.PAR <==\n"));
  EXPECT_EQ(then_missing.err, text(finding) + text(kCannotOpen));
  EXPECT_EQ(listing(), (std::vector<std::string>{"A.PAR", "B.PAR", "T.PAR"}));
}

// The heading shows an archive's path as the command line gives it: its
// exact bytes on a file or a pipe; on a terminal its control bytes masked,
// as the names of a listing are.
TEST_F(E2E, ArchiveHeadingIsMaskedOnATerminalOnly) {
  put("A.PAR", first_archive());
  const std::string odd = "\x1B[2J\x07.PAR";  // never opens: the heading comes first
  const Args args = {"A.PAR", odd};
  const Outcome to_terminal = run(args, {.terminal = true});
  EXPECT_EQ(to_terminal.status, 1);
  EXPECT_EQ(on_screen(to_terminal.out),
            on_screen(text("==> A.PAR <==\n" + first_lines() + "==> ?[2J?.PAR <==\n")))
      << to_terminal.out;
  EXPECT_EQ(to_terminal.out.find('\x07'), std::string::npos) << to_terminal.out;
  const Outcome to_file = run(args);
  EXPECT_EQ(to_file.status, 1);
  EXPECT_EQ(to_file.out, text("==> A.PAR <==\n" + first_lines() + "==> " + odd + " <==\n"));
}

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

TEST_F(E2E, DirectoryReceivesTheFiles) {
  const std::string archive =
      make_archive({{"ONE", "", std::string(16, '1')}, {"TWO", ".TXT", "two"}});
  const std::string lines =
      text(listing_line("ONE", 0x1000, 0x10) + listing_line("TWO.TXT", 0x1010, 3));
  for (const Args& args : {Args{"-d", "OUT"}, Args{"-dOUT"}, Args{"--directory=OUT"},
                           Args{"--directory", "OUT"}, Args{"-nd", "OUT"}}) {
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", archive);
    const Outcome outcome = run(with(args, "A.PAR"));
    EXPECT_EQ(outcome.status, 0) << where(args);
    EXPECT_EQ(outcome.out, lines) << where(args);
    EXPECT_EQ(outcome.err, "") << where(args);
    EXPECT_EQ(get("OUT/ONE"), std::string(16, '1')) << where(args);
    EXPECT_EQ(get("OUT/TWO.TXT"), "two") << where(args);
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.PAR", "OUT"})) << where(args);
  }
  // An existing directory: its other files stay, a file of an entry's name is replaced.
  ASSERT_TRUE(fresh_scratch());
  put("A.PAR", archive);
  fs::create_directory(work_ / "OUT");
  put("OUT/OTHER", "other");
  put("OUT/TWO.TXT", "an older, longer file");
  EXPECT_EQ(run({"-d", "OUT", "A.PAR"}).status, 0);
  EXPECT_EQ(get("OUT/OTHER"), "other");
  EXPECT_EQ(get("OUT/TWO.TXT"), "two");
  EXPECT_EQ(get("A.PAR"), archive);
}

TEST_F(E2E, DirectoryThatCannotBeHad) {
  struct Case {
    Args args;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {{"-d", "NO/OUT", "A.PAR"}, {"A.PAR", "FILE"}},  // one level only
      {{"-d", "FILE", "A.PAR"}, {"A.PAR", "FILE"}},
      {{"-d", "", "A.PAR"}, {"A.PAR", "FILE"}},
      {{"-d", "OUT", "MISSING.PAR"}, {"A.PAR", "FILE"}},  // the archive comes first
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", make_archive({{"ONE", "", "1"}}));
    put("FILE", "a file, not a directory");
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1) << where(c.args);
    EXPECT_EQ(outcome.out, "") << where(c.args);
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << where(c.args);
    EXPECT_EQ(listing(), c.left) << where(c.args);
    EXPECT_EQ(get("FILE"), "a file, not a directory") << where(c.args);
  }
}

TEST_F(E2E, DirectoryKeepsTheNameAndSameFileChecks) {
  // The archive inside the target directory, and an entry of its name.
  fs::create_directory(work_ / "OUT");
  const std::string self =
      make_archive({{"SAFE", "", std::string(16, 's')}, {"SELF", ".PAR", "x"}});
  put("OUT/SELF.PAR", self);
  const Outcome same = run({"-d", "OUT", "OUT/SELF.PAR"});
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.out,
            text(listing_line("SAFE", 0x1000, 0x10) + listing_line("SELF.PAR", 0x1010, 1)));
  EXPECT_EQ(same.err, text(kCannotOpen));
  EXPECT_EQ(get("OUT/SELF.PAR"), self);
  EXPECT_EQ(get("OUT/SAFE"), std::string(16, 's'));

  // Another spelling of the archive's name, which Windows finds as the
  // archive, with and without --unicode; Linux creates a file of its own.
  const std::string spelled =
      make_archive({{"SAFE", "", std::string(16, 's')}, {"self.par", ".", "x"}});
  const Fate fate = on_target<Fate>({.native = Fate::kCreated, .windows = Fate::kRefused});
  struct Case {
    Args args;
    const std::string* refusal;  // the message of a refused name
  };
  for (const Case& c :
       {Case{{"-d", "OUT"}, &kCannotOpen}, Case{{"-Ud", "OUT"}, &kCannotOpenUtf8}}) {
    ASSERT_TRUE(fresh_scratch());
    fs::create_directory(work_ / "OUT");
    put("OUT/SELF.PAR", spelled);
    const Outcome outcome = run(with(c.args, "OUT/SELF.PAR"));
    std::map<std::string, std::string> left = {{"SELF.PAR", spelled},
                                               {"SAFE", std::string(16, 's')}};
    if (fate == Fate::kCreated) {
      EXPECT_EQ(outcome.status, 0) << where(c.args);
      left["self.par."] = "x";
    } else {
      EXPECT_EQ(outcome.status, 1) << where(c.args);
      EXPECT_EQ(outcome.err, text(*c.refusal)) << where(c.args);
    }
    expect_files(work_ / "OUT", left);
  }

  // A name that would climb out of the directory is refused there too.
  ASSERT_TRUE(fresh_scratch());
  fs::create_directory(work_ / "OUT");
  put("UP.PAR", make_archive({{"FIRST", "", std::string(16, 'f')}, {"..", "/X", "up"}}));
  const Outcome up = run({"-d", "OUT", "UP.PAR"});
  EXPECT_EQ(up.status, 1);
  EXPECT_EQ(up.err, text(kCannotOpen));
  EXPECT_EQ(get("OUT/FIRST"), std::string(16, 'f'));
  EXPECT_EQ(names_in(work_ / "OUT"), std::vector<std::string>{"FIRST"});
  EXPECT_EQ(listing(), (std::vector<std::string>{"OUT", "UP.PAR"}));
}

TEST_F(E2E, NoClobberKeepsWhatExists) {
  const std::string archive = make_archive({{"ONE", "", std::string(16, 'n')},
                                            {"TWO", "", std::string(16, '1')},
                                            {"TWO", "", std::string(16, '2')},
                                            {"ADIR", "", std::string(16, 'd')},
                                            {"N", ".PAR", std::string(16, 's')},
                                            {"THREE", "", "3"}});
  const std::string lines =
      text(listing_line("ONE", 0x1000, 0x10) + listing_line("TWO", 0x1010, 0x10) +
           listing_line("TWO", 0x1020, 0x10) + listing_line("ADIR", 0x1030, 0x10) +
           listing_line("N.PAR", 0x1040, 0x10) + listing_line("THREE", 0x1050, 1));
  // Kept: a file that was there, one written earlier in the run, a
  // directory, and the archive itself.
  const std::string kept = text(
      "parex: \"ONE\": exists; not replaced\n"
      "parex: \"TWO\": exists; not replaced\n"
      "parex: \"ADIR\": exists; not replaced\n"
      "parex: \"N.PAR\": exists; not replaced\n");
  for (const std::string& option : {"-n"s, "--no-clobber"s}) {
    ASSERT_TRUE(fresh_scratch());
    put("N.PAR", archive);
    put("ONE", "old");
    fs::create_directory(work_ / "ADIR");
    const Outcome outcome = run({option, "N.PAR"});
    EXPECT_EQ(outcome.status, 0) << option;
    EXPECT_EQ(outcome.out, lines) << option;
    EXPECT_EQ(outcome.err, kept) << option;
    EXPECT_EQ(get("ONE"), "old") << option;
    EXPECT_EQ(get("TWO"), std::string(16, '1')) << option;
    EXPECT_EQ(get("THREE"), "3") << option;
    EXPECT_EQ(get("N.PAR"), archive) << option;
    EXPECT_TRUE(fs::is_directory(work_ / "ADIR")) << option;
  }
}

// A link that leads nowhere exists too (under Wine, a link of the host's
// file system that the Windows build meets).
TEST_F(E2E, NoClobberNeverFollowsALink) {
  put("L.PAR", make_archive({{"LINK", "", "through the link"}}));
  fs::create_symlink(root_ / "outside", work_ / "LINK");
  const Outcome outcome = run({"-n", "L.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, text("parex: \"LINK\": exists; not replaced\n"));
  EXPECT_FALSE(fs::exists(root_ / "outside"));
}

// The name as the lines on standard error show it: control bytes as '?'.
std::string masked(std::string name) {
  for (char& c : name) {
    if ((c >= '\x01' && c <= '\x1F') || c == '\x7F') c = '?';
  }
  return name;
}

// Names that are plain file names on Linux but no file of the folder on
// Windows: the devices, which Windows opens whatever folder the name is given
// in, characters Windows allows in no file name, and dots only, which Windows
// strips to the folder itself. Linux creates each; a Windows build refuses
// each like a file that cannot be created under every option: in a target
// directory, in their decoded form under --unicode (which reaches the system
// through its wide file API instead of the byte one), under --no-clobber,
// and --test reports them.
TEST_F(E2E, NamesThatWindowsHoldsNoFileFor) {
  struct Name {
    std::string name_field, extension_field;
    std::string wine_device;  // the Wine device the name opens, if one that can be redirected
    // Run under every option set; the others under the plain command line
    // only, as one name of each kind shows that an option keeps the check.
    bool every_option;
  };
  const Name names[] = {
      // Devices. COM1 and AUX are never fed: Wine opens the machine's serial
      // port for them.
      {"NUL", "", "", true},
      {"nul", ".txt", "", true},
      {"Nul", ".", "", false},
      {"CON", "", "", false},
      {"con", ".x.y", "", false},
      {"CON", ".X", "", true},
      {"PRN", "", "lpt1", false},
      {"prn", ".TXT", "lpt1", false},
      {"LPT1", "", "lpt1", false},
      {"LPT2", ".A", "lpt2", true},
      {"lpt3", "", "lpt3", true},
      {"Lpt9", ".A", "lpt9", false},
      {"COM2", "", "com2", false},
      {"com3", "", "com3", true},
      {"com9", ".LOG", "com9", false},
      // Bytes that Windows allows in no file name.
      {"B*", "", "", true},
      {"B?", "", "", false},
      {"B?", ".TXT", "", true},
      {"B<", "", "", false},
      {"B>", "", "", false},
      {"B|", "", "", true},
      {"B\"", "", "", false},
      {"B\x01", "", "", true},
      {"B\x1F", ".TXT", "", false},
      // Dots only.
      {"...", "", "", true},
      {".", "...", "", true},
  };
  struct Options {
    Args args;
    std::string folder;  // where files land
    bool unicode, test;
  };
  const Options option_sets[] = {
      {{}, "", false, false},
      {{"-U"}, "", true, false},
      {{"-d", "OUT"}, "OUT", false, false},
      {{"-Ud", "OUT"}, "OUT", true, false},
      {{"-nU"}, "", true, false},
      {{"-n", "-d", "OUT"}, "OUT", false, false},
      {{"-t"}, "", false, true},
      {{"-tU"}, "", true, true},
  };
  // What unpacking does with each name; --test reports a refused one.
  const Fate fate = on_target<Fate>({.native = Fate::kCreated, .windows = Fate::kRefused});
  for (const Name& n : names) {
    const std::string name = n.name_field + n.extension_field;
    std::optional<fs::path> trap;
    if (!trap_device(n.wine_device, name, &trap)) continue;
    const std::string archive = make_archive({{"FIRST", "", std::string(16, 'f')},
                                              {n.name_field, n.extension_field, "plain file here"},
                                              {"THIRD", "", "never"}});
    const std::string first_lines =
        listing_line("FIRST", 0x1000, 0x10) + listing_line(name, 0x1010, 0x10);
    const std::string lines = first_lines + listing_line("THIRD", 0x1020, 5);
    for (const Options& options : option_sets) {
      if (!n.every_option && !options.args.empty()) continue;
      const std::string context = where(options.args) + name;
      ASSERT_TRUE(fresh_scratch());
      put("DEV.PAR", archive);
      const Outcome outcome = run(with(options.args, "DEV.PAR"));
      // The files of the entries afterwards, in the folder they go to.
      std::map<std::string, std::string> left;
      if (options.test && fate == Fate::kCreated) {
        EXPECT_EQ(outcome.status, 0) << context;
        EXPECT_EQ(outcome.out, text(lines)) << context;
        EXPECT_EQ(outcome.err, text("parex: \"DEV.PAR\": 3 entries, no problems\n")) << context;
      } else if (options.test) {
        EXPECT_EQ(outcome.status, 3) << context;
        EXPECT_EQ(outcome.out, text(lines)) << context;
        EXPECT_EQ(outcome.err, text("parex: \"" + masked(name) +
                                    "\": not a plain file name; unpacking would refuse it\n"
                                    "parex: \"DEV.PAR\": 3 entries, 1 problem found\n"))
            << context;
      } else if (fate == Fate::kCreated) {
        EXPECT_EQ(outcome.status, 0) << context;
        EXPECT_EQ(outcome.out, text(lines)) << context;
        EXPECT_EQ(outcome.err, "") << context;
        left = {{"FIRST", std::string(16, 'f')},
                {name, std::string("plain file here\0", 16)},
                {"THIRD", "never"}};
      } else {
        EXPECT_EQ(outcome.status, 1) << context;
        EXPECT_EQ(outcome.out, text(first_lines)) << context;
        EXPECT_EQ(outcome.err, text(options.unicode ? kCannotOpenUtf8 : kCannotOpen)) << context;
        left = {{"FIRST", std::string(16, 'f')}};
      }
      if (left.empty() || options.folder.empty()) {
        left["DEV.PAR"] = archive;
        expect_files(work_, left);
      } else {
        EXPECT_EQ(listing(), (std::vector<std::string>{"DEV.PAR", options.folder})) << context;
        expect_files(work_ / options.folder, left);
      }
      if (trap) {
        EXPECT_EQ(fs::file_size(*trap), 0u) << context << " reached its device";
      }
    }
  }
}

// Windows finds a file under its name in any letter case and without the
// dots at its end: there, a later spelling of an earlier name is the same
// file, which --no-clobber keeps and --test reports; Linux has two files.
TEST_F(E2E, SpellingsOfOneFileOnWindows) {
  const std::string archive = make_archive({{"ab", ".txt", std::string(16, '1')},
                                            {"AB", ".TXT", std::string(16, '2')},
                                            {"C", ".", std::string(16, '3')},
                                            {"c", "", "4"}});
  const std::string repeats = text(
      "parex: \"AB.TXT\": repeats an earlier name; unpacking would replace its file\n"
      "parex: \"c\": repeats an earlier name; unpacking would replace its file\n"
      "parex: \"S.PAR\": 4 entries, 2 problems found\n");
  const std::string kept = text(
      "parex: \"AB.TXT\": exists; not replaced\n"
      "parex: \"c\": exists; not replaced\n");
  struct Expected {
    int status;
    std::string err;
    std::map<std::string, std::string> files;  // every file afterwards, but the archive
  };
  const Expected tested = {0, text("parex: \"S.PAR\": 4 entries, no problems\n"), {}};
  const Expected unpacked = {0,
                             "",
                             {{"AB.TXT", std::string(16, '2')},
                              {"C.", std::string(16, '3')},
                              {"ab.txt", std::string(16, '1')},
                              {"c", "4"}}};
  const Expected kept_first = {
      0, kept, {{"C", std::string(16, '3')}, {"ab.txt", std::string(16, '1')}}};
  struct Case {
    Args args;
    PerTarget<Expected> expected;
  };
  const Case cases[] = {
      {{"-t"}, {.native = tested, .windows = {3, repeats, {}}}},
      {{"-tU"}, {.native = tested, .windows = {3, repeats, {}}}},
      {{"-n"}, {.native = unpacked, .windows = kept_first}},
      {{"-nU"}, {.native = unpacked, .windows = kept_first}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("S.PAR", archive);
    const Outcome outcome = run(with(c.args, "S.PAR"));
    const Expected& expected = on_target(c.expected);
    EXPECT_EQ(outcome.status, expected.status) << where(c.args);
    EXPECT_EQ(outcome.err, expected.err) << where(c.args);
    std::map<std::string, std::string> files = expected.files;
    files["S.PAR"] = archive;
    expect_files(work_, files);
  }
}

// Names of code page 932 bytes, and the UTF-8 form --unicode gives them.
struct UnicodeName {
  std::string name_field, extension_field, utf8;
};

const UnicodeName kUnicodeNames[] = {
    {"\x83\x5C\x83\x74", ".TXT", "\u30BD\u30D5.TXT"},
    {"\xB1\xB2", "", "\uFF71\uFF72"},
    {"\x81\x5F", "", "\uFF3C"},  // FULLWIDTH REVERSE SOLIDUS, no separator
    {"A\x80\xFD", "", "A\uFFFD\uFFFD"},
};

TEST_F(E2E, UnicodeNamesAreCreatedAndListedDecoded) {
  std::vector<StoredFile> files;
  std::string lines;
  std::uint32_t start = 0x1000;
  for (const UnicodeName& name : kUnicodeNames) {
    files.push_back({name.name_field, name.extension_field, std::string(16, 'u')});
    lines +=
        listing_line(name.utf8, name.name_field.size() + name.extension_field.size(), start, 0x10);
    start += 0x10;
  }
  const std::string archive = make_archive(files);
  // The target directory's path is in the system's byte encoding, the names
  // in UTF-8: "\x83\x5C" is a folder named ソ where that encoding is code
  // page 932.
  const std::string folder_bytes = "\x83\x5C";
  struct Case {
    Args args;
    std::string folder;  // where the files land, as the program names it; "": the work folder
  };
  const Case cases[] = {
      {{"-U"}, ""},
      {{"--unicode"}, ""},
      {{"-Ud", "OUT"}, "OUT"},
      {{"-U", "-d", host_argument(folder_bytes)}, folder_bytes},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("U.PAR", archive);
    const Outcome outcome = run(with(c.args, "U.PAR"));
    EXPECT_EQ(outcome.status, 0) << where(c.args);
    EXPECT_EQ(outcome.out, text(lines)) << where(c.args);
    EXPECT_EQ(outcome.err, "") << where(c.args);
    std::map<std::string, std::string> made;
    for (const UnicodeName& name : kUnicodeNames) made[name.utf8] = std::string(16, 'u');
    if (c.folder.empty()) {
      made["U.PAR"] = archive;
      expect_files(work_, made);
    } else {
      const fs::path folder = path(c.folder);
      std::vector<std::string> names = {"U.PAR", folder.filename().string()};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(listing(), names) << where(c.args);
      expect_files(folder, made);
    }
  }

  const Outcome listed = run({"-lU", "U.PAR"});
  EXPECT_EQ(listed.out, text(lines));
  // A UTF-8 terminal shows the decoded names too, and so does the console
  // of code page 437 that Wine gives this locale, through its Unicode
  // output. (These names take as many columns as bytes.)
  const Outcome on_terminal = run({"-lU", "U.PAR"}, {.terminal = true, .locale = "C.UTF-8"});
  EXPECT_EQ(on_terminal.status, 0);
  EXPECT_EQ(on_screen(on_terminal.out), on_screen(text(lines))) << on_terminal.out;
}

// A decoded name reaches the system as Unicode: however the system reads
// byte names (a Windows build under code page 1252, where 0x5C after 0x83 is
// a backslash and "LPT\xB9" a device), --unicode creates it as it decodes.
TEST_F(E2E, UnicodeNamesDoNotDependOnTheSystemsCodePage) {
  const std::string code_page_1252 = "C.UTF-8";  // Wine's ANSI code page is 1252 there
  put("CP.PAR", make_archive({{"\x83\x5CX", ".TXT", std::string(16, 's')}, {"LPT\xB9", "", "k"}}));
  const Outcome outcome = run({"-U", "CP.PAR"}, {.locale = code_page_1252});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, text(listing_line("\u30BDX.TXT", 7, 0x1000, 0x10) +
                              listing_line("LPT\uFF79", 4, 0x1010, 1)));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(get_utf8("\u30BDX.TXT"), std::string(16, 's'));
  EXPECT_EQ(get_utf8("LPT\uFF79"), "k");
}

TEST_F(E2E, UnicodeMessagesAreUtf8) {
  // A standalone 0x5C is refused before decoding: the cannot-open message in UTF-8.
  put("BS.PAR", make_archive({{"FIRST", "", std::string(16, 'f')}, {"\\X", "", "bs"}}));
  const Outcome refused = run({"-U", "BS.PAR"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out,
            text(listing_line("FIRST", 0x1000, 0x10) + listing_line("\\X", 0x1010, 2)));
  EXPECT_EQ(refused.err, text(kCannotOpenUtf8));

  // Kept files and --test name them in UTF-8; two names that decode alike repeat.
  put_utf8("\u30BD", "existing");
  put("K.PAR", make_archive({{"\x83\x5C", "", std::string(16, 'k')},
                             {"A\x80", "", std::string(16, '1')},
                             {"A\xFD", "", "2"}}));
  const Outcome kept = run({"-nU", "K.PAR"});
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.err, text("parex: \"\u30BD\": exists; not replaced\n"
                           "parex: \"A\uFFFD\": exists; not replaced\n"));
  EXPECT_EQ(get_utf8("\u30BD"), "existing");
  EXPECT_EQ(get_utf8("A\uFFFD"), std::string(16, '1'));

  const Outcome tested = run({"-tU", "K.PAR"});
  EXPECT_EQ(tested.status, 3);
  EXPECT_EQ(tested.err,
            text("parex: \"A\uFFFD\": repeats an earlier name; unpacking would replace its file\n"
                 "parex: \"K.PAR\": 3 entries, 1 problem found\n"));
}

}  // namespace

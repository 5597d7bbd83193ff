// End-to-end tests of the options: run the built program with them and
// compare every byte it leaves behind, as for the plain command line.
#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

using namespace parex::e2e;

using Args = std::vector<std::string>;

// The two Japanese messages in UTF-8, as --unicode writes them.
const std::string kCannotOpenUtf8 =
    "\u30D5\u30A1\u30A4\u30EB\u304C\u30AA\u30FC\u30D7\u30F3"
    "\u3067\u304D\u307E\u305B\u3093.\n";

// The listing line of an entry shown as `shown`, whose name has `bytes` bytes
// in the archive.
std::string listing_line(const std::string& shown, std::size_t bytes, std::uint32_t start,
                         std::uint32_t size) {
  std::ostringstream line;
  line << shown << std::string(14 - bytes, ' ') << " start=" << std::hex << std::setw(8) << start
       << " size=" << std::setw(8) << size << "\n";
  return line.str();
}

std::string listing_line(const std::string& name, std::uint32_t start, std::uint32_t size) {
  return listing_line(name, name.size(), start, size);
}

Args with(Args args, const std::string& last) {
  args.push_back(last);
  return args;
}

std::string where(const Args& args) {
  std::string joined;
  for (const std::string& word : args) joined += "[" + word + "] ";
  return joined;
}

// True when the program runs natively here and sees symbolic links as this
// system makes them.
bool native_links() { return env_or("PAREX_COMMAND_PREFIX", "").empty(); }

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
  put("A.PAR", make_archive({{"ONE", "", "1"}}));
  for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"-lh", "A.PAR"}, Args{"-h", "-x"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << where(args);
    EXPECT_EQ(outcome.err, "") << where(args);
    EXPECT_EQ(outcome.out.rfind(text("Usage: parex [OPTION]... ARCHIVE\n"), 0), 0u) << outcome.out;
    for (const char* option :
         {"-l, --list", "-t, --test", "-d, --directory=DIR", "-n, --no-clobber", "-U, --unicode",
          "-h, --help", "-V, --version"}) {
      EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
    }
  }
  for (const Args& args : {Args{"-V"}, Args{"--version", "A.PAR"}, Args{"-nV"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << where(args);
    EXPECT_EQ(outcome.out, text("parex " PAREX_EXPECTED_VERSION "\n")) << where(args);
    EXPECT_EQ(outcome.err, "") << where(args);
  }
  EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"});
}

TEST_F(E2E, CommandLineMistakesNameTheOption) {
  put("A.PAR", make_archive({{"ONE", "", "1"}}));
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
  };
  for (const Case& c : cases) {
    expect_mistake(run(c.args, {.program_name = "parex"}), c.line, c.args);
  }
  EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"});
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

  fs::remove(work_ / "FROM.L");
  const Outcome listed = run({"-l", "--", "-l", "-t"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, text(listing_line("FROM.L", 0x1000, 3)));
  EXPECT_EQ(listing(), (std::vector<std::string>{"-", "-l", "FROM.DSH"}));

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
  put("T.PAR", archive);
  put("GOOD", "kept as it is");
  for (const Args& args : {Args{"-l"}, Args{"--list"}, Args{"-ln"}, Args{"-l", "-d", "NEW"},
                           Args{"-dNEW", "--list", "-n"}}) {
    const Outcome outcome = run(with(args, "T.PAR"));
    EXPECT_EQ(outcome.status, 0) << where(args);
    EXPECT_EQ(outcome.out, troubled_listing()) << where(args);
    EXPECT_EQ(outcome.err, "") << where(args);
    EXPECT_EQ(listing(), (std::vector<std::string>{"GOOD", "T.PAR"})) << where(args);
    EXPECT_EQ(get("GOOD"), "kept as it is");
  }
  EXPECT_EQ(get("T.PAR"), archive);
}

TEST_F(E2E, TestReportsEveryProblemAndWritesNothing) {
  const std::string archive = troubled_archive();
  put("T.PAR", archive);
  const std::string reports = text(
      "parex: \"A/B\": not a plain file name; unpacking would refuse it\n"
      "parex: \"..\": not a plain file name; unpacking would refuse it\n"
      "parex: \"GOOD\": repeats an earlier name; unpacking would replace its file\n"
      "parex: \"\x83\x5C\": 4016 of its 4032 bytes lie past the end of the archive;"
      " unpacking would write them as 0xFF\n"
      "parex: \"AWAY\": 256 of its 256 bytes lie past the end of the archive;"
      " unpacking would write them as 0xFF\n");
  for (const Args& args : {Args{"-t"}, Args{"--test"}, Args{"-lt"}, Args{"-tn", "-d", "NEW"}}) {
    const Outcome outcome = run(with(args, "T.PAR"));
    EXPECT_EQ(outcome.status, 3) << where(args);
    EXPECT_EQ(outcome.out, troubled_listing()) << where(args);
    EXPECT_EQ(outcome.err, reports) << where(args);
    EXPECT_EQ(listing(), std::vector<std::string>{"T.PAR"}) << where(args);
  }
  EXPECT_EQ(get("T.PAR"), archive);

  put("CLEAN.PAR", make_archive({{"ONE", "", std::string(16, '1')}, {"\x83\x5C", "", "2"}}));
  const Outcome clean = run({"-t", "CLEAN.PAR"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out,
            text(listing_line("ONE", 0x1000, 0x10) + listing_line("\x83\x5C", 0x1010, 1)));
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(listing(), (std::vector<std::string>{"CLEAN.PAR", "T.PAR"}));
}

TEST_F(E2E, DirectoryReceivesTheFiles) {
  const std::string archive =
      make_archive({{"ONE", "", std::string(16, '1')}, {"TWO", ".TXT", "two"}});
  put("A.PAR", archive);
  const std::string lines =
      text(listing_line("ONE", 0x1000, 0x10) + listing_line("TWO.TXT", 0x1010, 3));
  for (const Args& args : {Args{"-d", "OUT"}, Args{"-dOUT"}, Args{"--directory=OUT"},
                           Args{"--directory", "OUT"}, Args{"-nd", "OUT"}}) {
    const Outcome outcome = run(with(args, "A.PAR"));
    EXPECT_EQ(outcome.status, 0) << where(args);
    EXPECT_EQ(outcome.out, lines) << where(args);
    EXPECT_EQ(outcome.err, "") << where(args);
    EXPECT_EQ(get("OUT/ONE"), std::string(16, '1')) << where(args);
    EXPECT_EQ(get("OUT/TWO.TXT"), "two") << where(args);
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.PAR", "OUT"})) << where(args);
    fs::remove_all(work_ / "OUT");
  }
  // An existing directory: its other files stay, a file of an entry's name is replaced.
  fs::create_directory(work_ / "OUT");
  put("OUT/OTHER", "other");
  put("OUT/TWO.TXT", "an older, longer file");
  EXPECT_EQ(run({"-d", "OUT", "A.PAR"}).status, 0);
  EXPECT_EQ(get("OUT/OTHER"), "other");
  EXPECT_EQ(get("OUT/TWO.TXT"), "two");
  EXPECT_EQ(get("A.PAR"), archive);
}

TEST_F(E2E, DirectoryThatCannotBeHad) {
  put("A.PAR", make_archive({{"ONE", "", "1"}}));
  put("FILE", "a file, not a directory");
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
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1) << where(c.args);
    EXPECT_EQ(outcome.out, "") << where(c.args);
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << where(c.args);
    EXPECT_EQ(listing(), c.left) << where(c.args);
  }
  EXPECT_EQ(get("FILE"), "a file, not a directory");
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

  // A name that would climb out of the directory is refused there too.
  put("UP.PAR", make_archive({{"FIRST", "", std::string(16, 'f')}, {"..", "/X", "up"}}));
  const Outcome up = run({"-d", "OUT", "UP.PAR"});
  EXPECT_EQ(up.status, 1);
  EXPECT_EQ(up.err, text(kCannotOpen));
  EXPECT_EQ(get("OUT/FIRST"), std::string(16, 'f'));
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
    for (const std::string& name : {"ONE"s, "TWO"s, "THREE"s}) fs::remove(work_ / name);
  }
}

TEST_F(E2E, NoClobberNeverFollowsALink) {
  if (!native_links()) GTEST_SKIP() << "symbolic links are seen as this system makes them";
  put("L.PAR", make_archive({{"LINK", "", "through the link"}}));
  fs::create_symlink(root_ / "outside", work_ / "LINK");
  const Outcome outcome = run({"-n", "L.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, text("parex: \"LINK\": exists; not replaced\n"));
  EXPECT_FALSE(fs::exists(root_ / "outside"));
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
  std::vector<std::string> names{"OUT", "U.PAR"};
  std::uint32_t start = 0x1000;
  for (const UnicodeName& name : kUnicodeNames) {
    files.push_back({name.name_field, name.extension_field, std::string(16, 'u')});
    lines +=
        listing_line(name.utf8, name.name_field.size() + name.extension_field.size(), start, 0x10);
    start += 0x10;
  }
  put("U.PAR", make_archive(files));
  for (const Args& args : {Args{"-U"}, Args{"--unicode"}, Args{"-Ud", "OUT"}}) {
    const Outcome outcome = run(with(args, "U.PAR"));
    EXPECT_EQ(outcome.status, 0) << where(args);
    EXPECT_EQ(outcome.out, text(lines)) << where(args);
    EXPECT_EQ(outcome.err, "") << where(args);
    const std::string folder = args.size() > 1 ? "OUT/" : "";
    for (const UnicodeName& name : kUnicodeNames) {
      EXPECT_EQ(get(folder + name.utf8), std::string(16, 'u')) << name.utf8;
    }
  }
  for (const UnicodeName& name : kUnicodeNames) names.push_back(name.utf8);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listing(), names);

  const Outcome listed = run({"-lU", "U.PAR"});
  EXPECT_EQ(listed.out, text(lines));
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
  put("\u30BD", "existing");
  put("K.PAR", make_archive({{"\x83\x5C", "", std::string(16, 'k')},
                             {"A\x80", "", std::string(16, '1')},
                             {"A\xFD", "", "2"}}));
  const Outcome kept = run({"-nU", "K.PAR"});
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.err, text("parex: \"\u30BD\": exists; not replaced\n"
                           "parex: \"A\uFFFD\": exists; not replaced\n"));
  EXPECT_EQ(get("\u30BD"), "existing");
  EXPECT_EQ(get("A\uFFFD"), std::string(16, '1'));

  const Outcome tested = run({"-tU", "K.PAR"});
  EXPECT_EQ(tested.status, 3);
  EXPECT_EQ(
      tested.err,
      text("parex: \"A\uFFFD\": repeats an earlier name; unpacking would replace its file\n"));
}

}  // namespace

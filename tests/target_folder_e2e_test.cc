// End-to-end tests of where unpacking writes: the target folder (-d) and
// what it keeps (-n).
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

}  // namespace

// End-to-end tests of the names that Windows holds no file for, or takes
// for another spelling of one file, on each system.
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

}  // namespace

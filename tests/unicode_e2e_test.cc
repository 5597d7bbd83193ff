// End-to-end tests of --unicode: names created and listed in their
// decoded form, whatever the system's code page, and messages in UTF-8.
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

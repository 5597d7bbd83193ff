// End-to-end tests of what a terminal is given: names from an archive and
// words from the command line in the terminal's own character set, every
// control masked, under each kind of locale; files and pipes get the bytes.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

using namespace parex::e2e;

// What a terminal shows: its character set, as the program is to see it.
enum class Shows {
  kUtf8,         // decoded names, command-line words as UTF-8
  kCodePage932,  // the bytes
  kAscii,        // printable ASCII only: every other byte as '?'
};

struct Terminal {
  std::string what;
  RunOptions options;  // a terminal for standard output and error, in a locale
  Shows shows;
  bool utf8_console = false;  // a Windows build run by cmd after "chcp 65001"
};

RunOptions on_terminal(const std::string& locale) {
  return {.terminal = true, .errors_on_terminal = true, .locale = locale};
}

// The arguments that run the program with `args` on `terminal`: as they
// are, or for cmd, which switches its console to code page 65001 (UTF-8)
// and then starts the program in it.
Args args_on(const Terminal& terminal, const Args& args) {
  if (!terminal.utf8_console) return args;
  std::string line = "chcp 65001 >nul & Z:" + settings().command;
  std::replace(line.begin(), line.end(), '/', '\\');
  for (const std::string& word : args) line += " " + word;
  return {"/c", line};
}

// The terminals the system can give: the C locale and C.UTF-8, and natively
// a Shift_JIS one where the build could make it. A Windows build under Wine
// gets a console of code page 437 in either locale, which Windows writes
// to through its Unicode output as it does one of UTF-8, and one of UTF-8
// from cmd. (Wine's console of code page
// 932, under a Japanese locale, draws the bytes 0x80 and up as Latin-1,
// which a Windows console does not: that one is left out.)
std::vector<Terminal> terminals() {
  if (windows_target()) {
    Terminal utf8{"a console of code page 65001", on_terminal("C.UTF-8"), Shows::kUtf8, true};
    utf8.options.command = "cmd";
    return {{"a console of code page 437", on_terminal("C.UTF-8"), Shows::kUtf8}, utf8};
  }
  std::vector<Terminal> all = {{"C", on_terminal("C"), Shows::kAscii},
                               {"C.UTF-8", on_terminal("C.UTF-8"), Shows::kUtf8}};
  const std::string sjis_locales = PAREX_SJIS_LOCPATH;
  if (sjis_locales.empty()) {
    std::cout << "no Shift_JIS locale could be made: the code page 932 terminal is left out\n";
    return all;
  }
  Terminal sjis{"ja_JP.SJIS", on_terminal("ja_JP.SJIS"), Shows::kCodePage932};
  sjis.options.environment.emplace_back("LOCPATH", sjis_locales);
  all.push_back(sjis);
  return all;
}

// A name and what each kind of terminal shows of it.
struct Name {
  StoredFile file;
  std::string utf8;   // decoded from code page 932
  std::string ascii;  // each byte outside printable ASCII as '?'
  std::string bytes() const { return file.name_field + file.extension_field; }
  std::string on(Shows shows) const {
    return shows == Shows::kUtf8 ? utf8 : shows == Shows::kAscii ? ascii : bytes();
  }
};

// Names whose bytes, read as UTF-8, are the C1 controls CSI ("ESC [", here
// "clear the screen"), OSC and ST (set the window's title), and a
// right-to-left override that makes "TXT.EXE" read backwards. As code page
// 932 they are half-width katakana, kanji and lead bytes without a second
// byte: a UTF-8 terminal gets those decoded, each byte that is no character
// as U+FFFD.
const std::string kFffd = "\uFFFD";
const Name kSteeringNames[] = {
    {{"\xC2\x9B\x32J", "", std::string(16, 'a')}, "\uFF82" + kFffd + kFffd + "J", "??2J"},
    {{"\xE2\x80\xAETXT", ".EXE", std::string(16, 'b')}, "\u7AB6\uFF6ETXT.EXE", "???TXT.EXE"},
    {{"\xC2\x9D\x30;X\xC2\x9C", "", std::string(16, 'c')},
     "\uFF82" + kFffd + kFffd + ";X\uFF82" + kFffd,
     "??0;X??"},
};

constexpr const char* kRepeats = "\": repeats an earlier name; unpacking would replace its file\n";

// Each name twice, so that -t writes a line about each second one.
std::string archive_of_repeated_names() {
  std::vector<StoredFile> files;
  for (int round = 0; round < 2; ++round) {
    for (const Name& name : kSteeringNames) files.push_back(name.file);
  }
  return make_archive(files);
}

// What -t writes for that archive, with each name as `shown` gives it.
template <typename Shown>
std::string tested_listing(Shown shown, bool with_findings) {
  std::string out;
  for (int round = 0; round < 2; ++round) {
    std::uint32_t start = 0x1000;
    for (const Name& name : kSteeringNames) {
      out += listing_line(shown(name), name.bytes().size(), start + 3 * 16 * round, 16);
      if (round == 1 && with_findings) out += "parex: \"" + shown(name) + kRepeats;
      start += 16;
    }
  }
  return out;
}

TEST_F(E2E, TerminalGetsNamesInItsCharacterSet) {
  put("A.PAR", archive_of_repeated_names());
  for (const Terminal& terminal : terminals()) {
    const Outcome outcome = run(args_on(terminal, {"-t", "A.PAR"}), terminal.options);
    EXPECT_EQ(outcome.status, 3) << terminal.what;
    const std::string expected =
        tested_listing([&](const Name& name) { return name.on(terminal.shows); }, true) +
        "parex: \"A.PAR\": 6 entries, 3 problems found\n";
    EXPECT_EQ(on_screen(outcome.out), on_screen(text(expected))) << terminal.what;
  }
  // A file or a pipe gets the exact bytes, whatever the locale.
  const Outcome to_file = run({"-t", "A.PAR"}, {.locale = "C"});
  EXPECT_EQ(to_file.status, 3);
  EXPECT_EQ(to_file.out,
            text(tested_listing([](const Name& name) { return name.bytes(); }, false)));
  std::string findings;
  for (const Name& name : kSteeringNames) findings += "parex: \"" + name.bytes() + kRepeats;
  EXPECT_EQ(to_file.err, text(findings + "parex: \"A.PAR\": 6 entries, 3 problems found\n"));
}

bool is_ascii(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Unknown options as typed: an escape sequence (clear the screen), the C1
// control CSI and a right-to-left override, each in UTF-8; and a program
// name that would set the window's title. A Windows build gets the
// arguments in its code page, the program's path as its name: there the
// escape sequence alone.
TEST_F(E2E, TerminalGetsCommandLineWordsInItsCharacterSet) {
  struct Case {
    std::string option;
    std::string shown[3];  // as Shows tells: UTF-8, code page 932, ASCII
  };
  const Case cases[] = {
      {"\x1B[2Jfoo", {"?[2Jfoo", "?[2Jfoo", "?[2Jfoo"}},
      {"\xC2\x9B\x32J", {"?2J", "\xC2\x9B\x32J", "??2J"}},
      {"\xE2\x80\xAE\x66oo", {"?foo", "\xE2\x80\xAE\x66oo", "???foo"}},
  };
  const std::string program = "\x1B]0;X\x07\xC2\x9B\x32Jparex";
  const std::string shown_program[] = {"?]0;X??2Jparex", "?]0;X?\xC2\x9B\x32Jparex",
                                       "?]0;X???2Jparex"};
  for (const Terminal& terminal : terminals()) {
    for (const Case& c : cases) {
      if (windows_target() && !is_ascii(c.option)) continue;
      RunOptions options = terminal.options;
      options.program_name = program;
      const Outcome outcome = run(args_on(terminal, {"--" + c.option, "x"}), options);
      EXPECT_EQ(outcome.status, 1) << terminal.what;
      const int shows = static_cast<int>(terminal.shows);
      const std::string line = "parex: unknown option --" + c.shown[shows] + "\n";
      if (exact_program_name()) {
        const std::string usage = "Usage: " + shown_program[shows];
        EXPECT_EQ(outcome.out, line + usage + " file \n") << terminal.what;
      } else {
        EXPECT_EQ(on_screen(outcome.out).rfind(on_screen(text(line + "Usage:")), 0), 0u)
            << terminal.what << ": " << outcome.out;
      }
    }
  }
  // A file or a pipe gets the words as typed.
  const Outcome to_file = run({"--\x1B[2Jfoo", "x"}, {.program_name = program});
  EXPECT_EQ(to_file.status, 1);
  if (exact_program_name()) {
    EXPECT_EQ(to_file.err, "parex: unknown option --\x1B[2Jfoo\nUsage: " + program + " file \n");
  }
}

// The two Japanese messages: in UTF-8, as their code page 932 bytes, or on
// any other terminal with their bytes 0x80 and up as '?' (the write-failed
// message holds 0x8D and 0x9E, 8-bit controls there).
TEST_F(E2E, TerminalGetsTheJapaneseMessagesInItsCharacterSet) {
  for (const Terminal& terminal : terminals()) {
    const Outcome outcome = run(args_on(terminal, {"NONE.PAR"}), terminal.options);
    EXPECT_EQ(outcome.status, 1) << terminal.what;
    const std::string expected = terminal.shows == Shows::kUtf8 ? kCannotOpenUtf8
                                 : terminal.shows == Shows::kAscii
                                     ? printable_ascii_only(kCannotOpen)
                                     : kCannotOpen;
    EXPECT_EQ(on_screen(outcome.out), on_screen(text(expected))) << terminal.what;
  }
  // A file-size limit kills the program under Wine, so natively only.
  if (windows_target()) return;
  put("BIG.PAR", make_archive({{"BIG", "", std::string(64, 'b')}}));
  RunOptions options = on_terminal("C");
  options.file_size_limit = 16;
  const Outcome failed = run({"BIG.PAR"}, options);
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.out, listing_line("BIG", 0x1000, 0x40) + printable_ascii_only(kWriteFailed));
  EXPECT_EQ(failed.out.find_first_of("\x8D\x9E"), std::string::npos);
}

// `shown` as compared: under Wine without its line ends, since the console
// host breaks a line longer than its width.
std::string unwrapped(std::string shown) {
  if (!windows_target()) return shown;
  std::erase(shown, '\r');
  std::erase(shown, '\n');
  return shown;
}

// JSON Lines escape their controls; a terminal that does not read UTF-8 gets
// them as ASCII (the same JSON), since the UTF-8 form of U+FF9B, EF BE 9B,
// holds CSI as an 8-bit control.
TEST_F(E2E, TerminalGetsJsonItCanRead) {
  put("J.PAR", make_archive({{"\xDB\x32J", "", "j"}}));
  const std::string tail =
      R"(2J", "name_bytes": "db324a", "start": 4096, "size": 1, "past_end": 0})"
      "\n";
  for (const Terminal& terminal : terminals()) {
    const Outcome outcome = run(args_on(terminal, {"--json", "J.PAR"}), terminal.options);
    EXPECT_EQ(outcome.status, 0) << terminal.what;
    const std::string name = terminal.shows == Shows::kUtf8 ? "\uFF9B" : "\\uff9b";
    EXPECT_EQ(unwrapped(on_screen(outcome.out)),
              unwrapped(on_screen(text("{\"name\": \"" + name + tail))))
        << terminal.what;
  }
  const Outcome to_file = run({"--json", "J.PAR"}, {.locale = "C"});
  EXPECT_EQ(to_file.out, text("{\"name\": \"\uFF9B" + tail));
}

}  // namespace

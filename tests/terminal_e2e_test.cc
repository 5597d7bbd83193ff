// End-to-end tests of what a terminal is given: names from an archive and
// words from the command line in the terminal's own character set, every
// control masked, under each kind of locale; files and pipes get the bytes.
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <functional>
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
  // These cases are about the character set: the English lines as they are
  // (LANGUAGE=en), not the catalogue's, which
  // JapaneseReadersTerminalsGetTheCatalogue shows on this terminal too.
  sjis.options.environment.emplace_back("LANGUAGE", "en");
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

// Names of code page 932 whose two-byte characters a UTF-8 terminal draws
// one column wide (Greek, Cyrillic, circled digits, symbols, box drawing,
// arrows), two wide (fullwidth letters, katakana) or, for a one-byte
// halfwidth katakana, one: with `columns` as the width drawn.
struct WideName {
  StoredFile file;
  std::string utf8;
  std::size_t columns;
};
const WideName kWideNames[] = {
    {{"\x83\xBF\x83\xC0\x83\xC1", ".TXT", "g"}, "\u03B1\u03B2\u03B3.TXT", 7},
    {{"\x84\x40\x84\x41\x84\x47", "", "c"}, "\u0410\u0411\u0416", 3},
    {{"\x87\x40\x87\x41", "", "n"}, "\u2460\u2461", 2},
    {{"\x81\x7E\x84\x9F\x81\xA8\x81\xA6", "", "s"}, "\u00D7\u2500\u2192\u203B", 4},
    {{"\x82\x60", "", "f"}, "\uFF21", 2},
    {{"\x83\x5C", ".\x83\x5C", "k"}, "\u30BD.\u30BD", 5},
    {{"\xBF", "", "h"}, "\uFF7F", 1},
    {{"\x82\x60\xBF\x83\xBF", "", "m"}, "\uFF21\uFF7F\u03B1", 4},
};

// The column (from 0) at which each line's "start=" is drawn by a UTF-8
// terminal that gives each character the columns of the C library's
// C.UTF-8 locale and moves as the control sequences that a console host
// draws with tell it (forward by CSI n C, to a column by CSI n G or CSI
// row;col H). -1 for a line without "start=".
std::vector<int> start_columns(const std::string& bytes) {
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) {
    ADD_FAILURE() << "no C.UTF-8 locale";
    return {};
  }
  const locale_t previous = ::uselocale(utf8);
  std::vector<int> columns;
  std::string drawn;          // the line's characters as drawn, spaces moved over left out
  std::vector<int> drawn_at;  // the column of each byte of `drawn`
  int column = 0;
  const auto end_line = [&] {
    const std::size_t at = drawn.find("start=");
    columns.push_back(at == std::string::npos ? -1 : drawn_at[at]);
    drawn.clear();
    drawn_at.clear();
    column = 0;
  };
  std::mbstate_t state{};
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '\n') {
      end_line();
      ++i;
    } else if (c == '\r') {
      column = 0;
      ++i;
    } else if (c == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
      if (end == bytes.size()) break;
      const std::string parameters = bytes.substr(i + 2, end - i - 2);
      const int first = std::atoi(parameters.c_str());
      const std::size_t semicolon = parameters.find(';');
      const int second = semicolon == std::string::npos ? 0 : std::atoi(&parameters[semicolon + 1]);
      if (bytes[end] == 'C') column += std::max(first, 1);
      if (bytes[end] == 'G') column = std::max(first, 1) - 1;
      if (bytes[end] == 'H') column = std::max(second, 1) - 1;
      i = end + 1;
    } else {
      wchar_t character = 0;
      const std::size_t length = std::mbrtowc(&character, &bytes[i], bytes.size() - i, &state);
      if (length == 0 || length > bytes.size() - i) {
        ADD_FAILURE() << "no UTF-8 at byte " << i;
        break;
      }
      if (c != ' ') {
        drawn.append(bytes, i, length);
        drawn_at.insert(drawn_at.end(), length, column);
      }
      column += std::max(::wcwidth(character), 0);
      i += length;
    }
  }
  if (!drawn.empty()) end_line();
  ::uselocale(previous);
  ::freelocale(utf8);
  return columns;
}

// On a UTF-8 terminal each name is padded by the columns it is drawn in, so
// that "start=" begins in column 16 on every line, where it does after a
// name of 14 letters; every other terminal, a file and a pipe get the
// padding of the name's bytes, lines of 44 bytes.
TEST_F(E2E, TerminalListingPadsNamesByTheColumnsTheyTake) {
  std::vector<StoredFile> files;
  for (const WideName& name : kWideNames) files.push_back(name.file);
  put("W.PAR", make_archive(files));
  // What the listing holds, with each name as `shown` gives it and padded
  // as `columns` says.
  const auto listing = [](auto shown, auto columns) {
    std::string out;
    std::uint32_t start = 0x1000;
    for (const WideName& name : kWideNames) {
      // Each entry's data of one byte runs to the next one's start; the
      // last one's to the archive's end.
      const bool last = &name == std::end(kWideNames) - 1;
      out += listing_line(shown(name), columns(name), start, last ? 1 : 16);
      start += 16;
    }
    return out;
  };
  const auto bytes = [](const WideName& name) {
    return name.file.name_field + name.file.extension_field;
  };
  const auto byte_count = [&](const WideName& name) { return bytes(name).size(); };
  for (const Terminal& terminal : terminals()) {
    const Outcome outcome = run(args_on(terminal, {"-l", "W.PAR"}), terminal.options);
    EXPECT_EQ(outcome.status, 0) << terminal.what;
    std::string expected;
    if (terminal.shows == Shows::kUtf8) {
      expected = listing([](const WideName& name) { return name.utf8; },
                         [](const WideName& name) { return name.columns; });
    } else if (terminal.shows == Shows::kAscii) {
      expected = listing([&](const WideName& name) { return printable_ascii_only(bytes(name)); },
                         byte_count);
    } else {
      expected = listing(bytes, byte_count);
    }
    EXPECT_EQ(on_screen(outcome.out), on_screen(text(expected))) << terminal.what;
    // As drawn: under Wine, by the console host on the terminal it runs on.
    if (terminal.shows == Shows::kUtf8) {
      EXPECT_EQ(start_columns(outcome.out), std::vector<int>(std::size(kWideNames), 15))
          << terminal.what;
    }
  }
  // A file or a pipe gets the bytes, with --unicode their UTF-8 form, padded
  // by the stored bytes either way.
  const Outcome to_file = run({"-l", "W.PAR"}, {.locale = "C.UTF-8"});
  EXPECT_EQ(to_file.out, text(listing(bytes, byte_count)));
  const Outcome decoded = run({"-l", "-U", "W.PAR"}, {.locale = "C.UTF-8"});
  EXPECT_EQ(decoded.out, text(listing([](const WideName& name) { return name.utf8; }, byte_count)));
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

// `shown` as compared: under Wine without its line ends, since the console
// host breaks a line longer than its width.
std::string unwrapped(std::string shown) {
  if (!windows_target()) return shown;
  std::erase(shown, '\r');
  std::erase(shown, '\n');
  return shown;
}

// A Japanese message, `cp932` or in UTF-8 `utf8`, as a terminal that shows
// `shows` is given it: in UTF-8, as its code page 932 bytes, or on any other
// terminal with its bytes 0x80 and up as '?' (the write-failed message holds
// 0x8D and 0x9E, 8-bit controls there).
std::string message_on(const std::string& cp932, const std::string& utf8, Shows shows) {
  return shows == Shows::kUtf8    ? utf8
         : shows == Shows::kAscii ? printable_ascii_only(cp932)
                                  : cp932;
}

// The system's reasons for a failure, as the English lines give them:
// natively the C library's, from a Windows build under Wine Wine's texts of
// the Windows errors.
const PerTarget<std::string> kNoSuchFile{"No such file or directory", "File not found"};
const PerTarget<std::string> kNoSuchFolder{"No such file or directory", "Path not found"};

// Each Japanese message is followed on a terminal by its English line,
// which names the file or folder and why.
TEST_F(E2E, TerminalGetsTheJapaneseMessagesInItsCharacterSet) {
  const std::string line =
      "parex: \"NONE.PAR\": cannot be opened: " + on_target(kNoSuchFile) + "\n";
  for (const Terminal& terminal : terminals()) {
    const Outcome outcome = run(args_on(terminal, {"NONE.PAR"}), terminal.options);
    EXPECT_EQ(outcome.status, 1) << terminal.what;
    const std::string expected = message_on(kCannotOpen, kCannotOpenUtf8, terminal.shows) + line;
    EXPECT_EQ(on_screen(outcome.out), on_screen(text(expected))) << terminal.what;
  }
  // A file-size limit kills the program under Wine, so natively only.
  if (windows_target()) return;
  put("BIG.PAR", make_archive({{"BIG", "", std::string(64, 'b')}}));
  RunOptions options = on_terminal("C");
  options.file_size_limit = 16;
  const Outcome failed = run({"BIG.PAR"}, options);
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.out, listing_line("BIG", 0x1000, 0x40) + printable_ascii_only(kWriteFailed) +
                            "parex: \"BIG\": cannot be written: File too large\n");
  EXPECT_EQ(failed.out.find_first_of("\x8D\x9E"), std::string::npos);
}

// Where a case of a table can be made.
enum class Runs {
  kEverywhere,
  kNatively,  // Wine cannot make it (a host link, a file-size limit), or POSIX alone has it
  kOnWindows,
};

// Which Japanese message a failure writes.
enum class Message { kCannotOpen, kWriteFailed };

// Rows: every failure that ends a run names, on a terminal, its file and
// why, in English after the Japanese message: the archive or -d's folder by
// the path as typed, an entry by its shown name, -O's output as "standard
// output"; the reason is the system's or parex's own rule. A text file
// given as the archive opens: it is told as what the guard found, with
// --force. A file or a pipe gets the message's bytes alone, as before.
TEST_F(E2E, TerminalTellsWhichFileFailedAndWhy) {
  const bool as_root = ::geteuid() == 0;
  RunOptions unprivileged;  // a user whom the rights of files hold back: root's are not
  if (as_root) {
    unprivileged.user.emplace();
    ASSERT_TRUE(find_unprivileged_user(&*unprivileged.user)) << "no user 'nobody' to run as";
  }
  // The folders open to that user.
  const auto open_folders = [&] {
    fs::permissions(root_, fs::perms(0755));
    fs::permissions(work_, fs::perms(0777));
  };
  const std::string entry = make_archive({{"A", ".TXT", std::string(16, 'a')}});
  const std::string listed = listing_line("A.TXT", 0x1000, 16);
  struct Case {
    std::string what;
    Args args;
    std::function<void()> set_up;
    RunOptions options;  // on top of the terminal's
    Runs runs;
    int status;
    std::string listed;  // what the listing shows before it
    Message message;
    std::string line;  // the English line
  };
  const Case cases[] = {
      {"a missing archive",
       {"NONE.PAR"},
       [] {},
       {},
       Runs::kEverywhere,
       1,
       "",
       Message::kCannotOpen,
       "parex: \"NONE.PAR\": cannot be opened: " + on_target(kNoSuchFile)},
      {"a folder as the archive",
       {"FOLDER"},
       [&] { fs::create_directory(work_ / "FOLDER"); },
       {},
       Runs::kEverywhere,
       1,
       "",
       Message::kCannotOpen,
       "parex: \"FOLDER\": not a regular file; not read as an archive"},
      {"-d below a missing folder",
       {"-d", "NO/OUT", "A.PAR"},
       [&] { put("A.PAR", entry); },
       {},
       Runs::kEverywhere,
       1,
       "",
       Message::kCannotOpen,
       "parex: \"NO/OUT\": cannot be created: " + on_target(kNoSuchFolder)},
      {"an entry's name that is no plain file name",
       {"D.PAR"},
       [&] {
         put("D.PAR", make_archive({{"..", "", "dots"}}));
       },
       {},
       Runs::kEverywhere,
       1,
       listing_line("..", 0x1000, 4),
       Message::kCannotOpen,
       "parex: \"..\": not a plain file name; not created"},
      {"an entry's name that a command line would read as an option",
       {"D.PAR"},
       [&] {
         put("D.PAR", make_archive({{"-c", "", "dash"}}));
       },
       {},
       Runs::kEverywhere,
       1,
       listing_line("-c", 0x1000, 4),
       Message::kCannotOpen,
       "parex: \"-c\": begins with \"-\", which a command line would read as an option;"
       " --force unpacks it all the same"},
      {"a folder under the entry's name",
       {"A.PAR"},
       [&] {
         put("A.PAR", entry);
         fs::create_directory(work_ / "A.TXT");
       },
       {},
       Runs::kEverywhere,
       1,
       listed,
       Message::kCannotOpen,
       "parex: \"A.TXT\": not a regular file; not replaced"},
      {"a link under the entry's name",
       {"A.PAR"},
       [&] {
         put("A.PAR", entry);
         fs::create_symlink(root_ / "elsewhere", work_ / "A.TXT");
       },
       {},
       Runs::kNatively,
       1,
       listed,
       Message::kCannotOpen,
       "parex: \"A.TXT\": a link, not a regular file; not replaced"},
      {"the archive under the entry's name",
       {"A.TXT"},
       [&] { put("A.TXT", entry); },
       {},
       Runs::kEverywhere,
       1,
       listed,
       Message::kCannotOpen,
       "parex: \"A.TXT\": is the archive being read; not replaced"},
      // Windows alone has short aliases (safety_e2e_test.cc).
      {"the short alias of another file as the entry's name",
       {"S.PAR"},
       [&] {
         put("Important Report.txt", "the report");
         put("S.PAR", make_archive({{"IMPO~SY4", ".TXT", "overwrite"}}));
       },
       {},
       Runs::kOnWindows,
       1,
       listing_line("IMPO~SY4.TXT", 0x1000, 9),
       Message::kCannotOpen,
       "parex: \"IMPO~SY4.TXT\": the short name of a file of another name; not replaced"},
      {"an existing file that cannot be written",
       {"A.PAR"},
       [&] {
         open_folders();
         put("A.PAR", entry);
         put("A.TXT", "kept");
         fs::permissions(path("A.TXT"), fs::perms(0444));
       },
       unprivileged,
       Runs::kNatively,  // the Wine prefix is root's, and root writes every file
       1,
       listed,
       Message::kCannotOpen,
       "parex: \"A.TXT\": exists and cannot be written: Permission denied"},
      {"a file of other names in a folder that keeps its names",
       {"A.PAR"},
       [&] {
         open_folders();
         put("A.PAR", entry);
         put("A.TXT", "kept");
         fs::permissions(path("A.TXT"), fs::perms(0666));
         fs::create_hard_link(path("A.TXT"), path("B.TXT"));
         fs::permissions(work_, fs::perms(0555));
       },
       unprivileged,
       Runs::kNatively,
       1,
       listed,
       Message::kCannotOpen,
       "parex: \"A.TXT\": has other names and cannot be replaced: its folder lets no name be "
       "removed"},
      // The limit holds for the file that keeps standard error too, which
      // the message fits.
      {"a full disk (a file-size limit)",
       {"A.PAR"},
       [&] {
         put("A.PAR", make_archive({{"A", ".TXT", std::string(64, 'a')}}));
       },
       {.file_size_limit = 32},
       Runs::kNatively,
       2,
       listing_line("A.TXT", 0x1000, 64),
       Message::kWriteFailed,
       "parex: \"A.TXT\": cannot be written: File too large"},
      {"-O to a standard output closed at the start",
       {"-O", "A.PAR"},
       [&] { put("A.PAR", entry); },
       {.closed_standard_output = true},
       Runs::kEverywhere,
       2,
       "",
       Message::kWriteFailed,
       // Wine hands a Windows program a handle for a closed descriptor,
       // one that every write refuses.
       on_target(PerTarget<std::string>{
           "parex: \"standard output\": was closed when parex started",
           "parex: \"standard output\": cannot be written: Invalid handle"})},
  };
  for (const Case& c : cases) {
    if (c.runs != Runs::kEverywhere && (c.runs == Runs::kOnWindows) != windows_target()) continue;
    for (const Terminal& terminal : terminals()) {
      ASSERT_TRUE(fresh_scratch());
      c.set_up();
      RunOptions options = terminal.options;
      options.user = c.options.user;
      options.file_size_limit = c.options.file_size_limit;
      options.closed_standard_output = c.options.closed_standard_output;
      const Outcome outcome = run(args_on(terminal, c.args), options);
      EXPECT_EQ(outcome.status, c.status) << c.what << ", " << terminal.what;
      const std::string message = c.message == Message::kWriteFailed
                                      ? message_on(kWriteFailed, kWriteFailedUtf8, terminal.shows)
                                      : message_on(kCannotOpen, kCannotOpenUtf8, terminal.shows);
      // Some lines are longer than a Windows console is wide.
      EXPECT_EQ(unwrapped(on_screen(outcome.out)),
                unwrapped(on_screen(text(c.listed + message + c.line + "\n"))))
          << c.what << ", " << terminal.what;
    }
    // A file or a pipe: the message's bytes alone.
    ASSERT_TRUE(fresh_scratch());
    c.set_up();
    const Outcome piped = run(c.args, c.options);
    EXPECT_EQ(piped.status, c.status) << c.what;
    EXPECT_EQ(piped.err, text(c.message == Message::kWriteFailed ? kWriteFailed : kCannotOpen))
        << c.what;
  }
}

// A text file given as the archive by mistake opens: on a terminal it is
// told as what the guard found, the bytes its entries would write against
// its length and that --force unpacks it, never as a file that cannot be
// opened; a pipe gets the message alone.
TEST_F(E2E, TerminalTellsATextFileByTheGuard) {
  std::string notes;
  for (int i = 0; i < 40; ++i)
    notes += "Meeting notes, line " + std::to_string(i) + ": all well.\n";
  put("NOTES.TXT", notes);
  const std::string head = "parex: \"NOTES.TXT\": entries add up to ";
  const std::string tail = " bytes against " + std::to_string(notes.size()) +
                           "; nothing is unpacked, --force unpacks it all the same\n";
  for (const Terminal& terminal : terminals()) {
    const Outcome outcome = run(args_on(terminal, {"NOTES.TXT"}), terminal.options);
    EXPECT_EQ(outcome.status, 1) << terminal.what;
    const std::string shown = unwrapped(on_screen(outcome.out));
    const std::string message =
        unwrapped(on_screen(text(message_on(kCannotOpen, kCannotOpenUtf8, terminal.shows))));
    ASSERT_EQ(shown.rfind(message, 0), 0u) << terminal.what << ": " << outcome.out;
    const std::string line = shown.substr(message.size());
    EXPECT_EQ(line.rfind(unwrapped(on_screen(head)), 0), 0u) << terminal.what << ": " << line;
    const std::string shown_tail = unwrapped(on_screen(text(tail)));
    EXPECT_TRUE(line.size() > shown_tail.size() &&
                line.compare(line.size() - shown_tail.size(), shown_tail.size(), shown_tail) == 0)
        << terminal.what << ": " << line;
    EXPECT_EQ(line.find("cannot"), std::string::npos) << terminal.what << ": " << line;
  }
  const Outcome piped = run({"NOTES.TXT"});
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, text(kCannotOpen));
  EXPECT_EQ(listing(), std::vector<std::string>{"NOTES.TXT"});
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

namespace {

// A terminal whose user reads Japanese gets the catalogue's lines in place
// of the English ones (the detail line after a Japanese message, the usage
// line, --help); one whose user reads English, and every file and pipe, get
// the English. Natively the locale chooses (ja_JP.UTF-8); a Windows build
// under Wine is given a Japanese UI language (LC_MESSAGES) with a console
// that draws UTF-8, as Wine's code page 932 console does not.
TEST_F(E2E, JapaneseReadersTerminalsGetTheCatalogue) {
  if (!windows_target()) {
    const locale_t japanese = ::newlocale(LC_ALL_MASK, "ja_JP.UTF-8", locale_t{});
    if (japanese == locale_t{})
      GTEST_SKIP() << "no ja_JP.UTF-8 locale: localedef -i ja_JP -f UTF-8";
    ::freelocale(japanese);
  }
  RunOptions reader = on_terminal("ja_JP.UTF-8");
  if (windows_target()) {
    reader.locale.reset();
    reader.environment = {{"LC_ALL", ""}, {"LANG", "C.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}};
  }
  const RunOptions english = on_terminal("C.UTF-8");
  const auto shows = [](const Outcome& outcome, const std::string& text) {
    std::string screen = on_screen(outcome.out + outcome.err);
    std::erase(screen, '\n');
    std::erase(screen, '\r');
    return screen.find(on_screen(text)) != std::string::npos;
  };
  const Outcome japanese_line = run({"nothere.par"}, reader);
  EXPECT_EQ(japanese_line.status, 1);
  EXPECT_TRUE(shows(japanese_line,
                    "parex: \"nothere.par\": \u30AA\u30FC\u30D7\u30F3\u3067\u304D"
                    "\u307E\u305B\u3093: "))
      << japanese_line.out;
  const Outcome english_line = run({"nothere.par"}, english);
  EXPECT_TRUE(shows(english_line, "parex: \"nothere.par\": cannot be opened: "))
      << english_line.out;
  EXPECT_TRUE(shows(run({}, reader), "\u4F7F\u3044\u65B9: "));
  const Outcome japanese_help = run({"--help"}, reader);
  EXPECT_TRUE(shows(japanese_help,
                    "\u3053\u306E\u30D8\u30EB\u30D7\u3092\u8868\u793A\u3057\u3066"
                    "\u7D42\u4E86\u3057\u307E\u3059"))
      << japanese_help.out;
  EXPECT_TRUE(shows(run({"--help"}, english), "show this help and exit"));
  // -t's and -c's lines too.
  put("A.PAR", make_archive({{"A/B", "", "x"}}));
  const Outcome tested = run({"-t", "A.PAR"}, reader);
  EXPECT_TRUE(shows(tested,
                    "parex: \"A/B\": \u30D5\u30A1\u30A4\u30EB\u540D\u3068\u3057\u3066"
                    "\u4F7F\u3048\u306A\u3044\u540D\u524D\u3067\u3059"))
      << tested.out;
  // -t's verdict, composed from the catalogue's formats around its figures.
  EXPECT_TRUE(shows(tested,
                    "parex: \"A.PAR\": \u30A8\u30F3\u30C8\u30EA 1 \u500B\u3001\u554F\u984C"
                    "\u304C 1 \u4EF6\u898B\u3064\u304B\u308A\u307E\u3057\u305F"))
      << tested.out;
  put("C.PAR", make_archive({{"A", "", "a"}, {"B", "", "b"}, {"C", "", "c"}}));
  const Outcome none_checked = run({"-t", "--exclude=*", "C.PAR"}, reader);
  EXPECT_TRUE(shows(none_checked,
                    "parex: \"C.PAR\": \u30A8\u30F3\u30C8\u30EA 0 \u500B (\u5168 3 \u500B"
                    "\u4E2D)\u3001\u554F\u984C\u306F\u3042\u308A\u307E\u305B\u3093"))
      << none_checked.out;
  EXPECT_TRUE(shows(run({"-t", "--exclude=*", "C.PAR"}, english),
                    "parex: \"C.PAR\": 0 of 3 entries, no problems"));
  // -t's findings that carry figures, and the guard's refusal after the
  // Japanese message, composed from the catalogue's formats: an entry of
  // 0x2000 bytes in an archive of 0x1010 (B, after it, reads as negative).
  std::string block = make_record("A", "", 0x100) + make_record("B", "", 0x300);
  block.resize(0x1000, '\0');
  put("G.PAR", block + std::string(0x10, 'a'));
  const Outcome figured = run({"-t", "G.PAR"}, reader);
  EXPECT_TRUE(shows(figured,
                    "parex: \"G.PAR\": \u30A8\u30F3\u30C8\u30EA\u306E\u5408\u8A08\u304C"
                    "\u30A2\u30FC\u30AB\u30A4\u30D6\u306E\u9577\u3055\u306E 2.0 \u500D"
                    "\u306B\u306A\u308A\u307E\u3059\u3002--force \u304C\u306A\u3051\u308C"
                    "\u3070\u5C55\u958B\u3067\u306F\u62D2\u5426\u3055\u308C\u307E\u3059"))
      << figured.out;
  EXPECT_TRUE(shows(figured,
                    "parex: \"A\": 8176 \u30D0\u30A4\u30C8 (\u5168 8192 \u30D0\u30A4\u30C8"
                    "\u4E2D) \u304C\u30A2\u30FC\u30AB\u30A4\u30D6\u306E\u672B\u5C3E\u3092"
                    "\u8D8A\u3048\u3066\u3044\u307E\u3059\u3002\u5C55\u958B\u3059\u308B"
                    "\u3068\u305D\u306E\u90E8\u5206\u3092 0xFF \u3067\u57CB\u3081\u307E"
                    "\u3059"))
      << figured.out;
  // A directory cut after 40 bytes.
  put("CUT.PAR", block.substr(0, 40));
  const Outcome cut = run({"-t", "CUT.PAR"}, reader);
  EXPECT_TRUE(shows(cut,
                    "parex: \"CUT.PAR\": \u30D5\u30A1\u30A4\u30EB\u304C\u30C7\u30A3\u30EC"
                    "\u30AF\u30C8\u30EA\u306E\u9014\u4E2D (40 \u30D0\u30A4\u30C8) \u3067"
                    "\u7D42\u308F\u3063\u3066\u3044\u307E\u3059"))
      << cut.out;
  const Outcome refused = run({"G.PAR"}, reader);
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(shows(refused,
                    "parex: \"G.PAR\": \u30A8\u30F3\u30C8\u30EA\u306E\u5408\u8A08\u304C"
                    "\u30A2\u30FC\u30AB\u30A4\u30D6\u306E\u9577\u3055\u306E 2.0 \u500D"
                    " (8192 \u30D0\u30A4\u30C8 / 4112 \u30D0\u30A4\u30C8) \u306B\u306A"
                    "\u308A\u307E\u3059\u3002\u4F55\u3082\u5C55\u958B\u3057\u307E\u305B"
                    "\u3093"))
      << refused.out;
  put("a b", "x");
  const Outcome created = run({"-c", "N.PAR", "a b"}, reader);
  EXPECT_EQ(created.status, 1);
  EXPECT_TRUE(shows(created,
                    "parex: \"a b\": \u683C\u7D0D\u3059\u308B\u540D\u524D\u306B"
                    "\u7A7A\u767D\u304C\u542B\u307E\u308C\u3066\u3044\u307E\u3059"))
      << created.out;
  // -c's lines composed around a figure or a code page's name.
  put("a.txt", std::string(11, 'a'));
  const Outcome padded = run({"-c", "P.PAR", "a.txt", "C.PAR"}, reader);
  EXPECT_EQ(padded.status, 0);
  EXPECT_TRUE(shows(padded,
                    "parex: \"a.txt\": 11 \u30D0\u30A4\u30C8\u3092 16 \u30D0\u30A4\u30C8"
                    "\u3067\u683C\u7D0D\u3057\u307E\u3057\u305F\u3002\u5C55\u958B\u3059"
                    "\u308B\u3068\u30D1\u30C7\u30A3\u30F3\u30B0\u3082\u542B\u307E\u308C"
                    "\u307E\u3059"))
      << padded.out;
  put_utf8("a\uD55Cb", "x");
  const Outcome inexact = run({"-cU", "--encoding=cp936", "K.PAR", "a\uD55Cb"}, reader);
  EXPECT_EQ(inexact.status, 1);
  EXPECT_TRUE(shows(inexact,
                    "parex: \"a\uD55Cb\": \u540D\u524D\u3092 cp936 \u3067\u6B63\u78BA"
                    "\u306B\u8868\u305B\u307E\u305B\u3093"))
      << inexact.out;
  // A terminal of code page 932 gets the catalogue's line in its bytes.
  const std::string sjis_locales = PAREX_SJIS_LOCPATH;
  if (!windows_target() && !sjis_locales.empty()) {
    RunOptions sjis = on_terminal("ja_JP.SJIS");
    sjis.environment.emplace_back("LOCPATH", sjis_locales);
    EXPECT_NE(run({"nothere.par"}, sjis)
                  .out.find("parex: \"nothere.par\": \x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5"
                            "\x82\xAB\x82\xDC\x82\xB9\x82\xF1: "),
              std::string::npos);
    // A verdict composed in UTF-8 reaches it in code page 932 too.
    EXPECT_NE(run({"-t", "A.PAR"}, sjis)
                  .out.find("parex: \"A.PAR\": \x83G\x83\x93\x83g\x83\x8A 1 \x8C\xC2\x81"
                            "A\x96\xE2\x91\xE8\x82\xAA 1 \x8C\x8F\x8C\xA9\x82\xC2\x82\xA9"
                            "\x82\xE8\x82\xDC\x82\xB5\x82\xBD"),
              std::string::npos);
    // A finding composed around its figures, likewise.
    EXPECT_NE(run({"-t", "G.PAR"}, sjis)
                  .out.find("parex: \"A\": 8176 \x83o\x83"
                            "C\x83g (\x91S 8192 \x83o\x83"
                            "C\x83g\x92\x86) \x82\xAA\x83"
                            "A\x81[\x83J\x83"
                            "C\x83u\x82"
                            "\xCC\x96\x96\x94\xF6\x82\xF0\x89z\x82\xA6\x82\xC4\x82\xA2"
                            "\x82\xDC\x82\xB7"),
              std::string::npos);
  }
  // Pipes keep their bytes: the fixed message alone, the help in English,
  // -t's verdict in English.
  RunOptions piped = reader;
  piped.terminal = piped.errors_on_terminal = false;
  const Outcome piped_line = run({"nothere.par"}, piped);
  EXPECT_EQ(piped_line.err, text(kCannotOpen));
  EXPECT_EQ(run({"-t", "--exclude=*", "C.PAR"}, piped).err,
            text("parex: \"C.PAR\": 0 of 3 entries, no problems\n"));
  const std::string figured_english =
      "entries add up to 2.0 times the archive's length;"
      " unpacking would refuse the archive without --force";
  const std::string past_end_english =
      "8176 of its 8192 bytes lie past the end of the archive; unpacking would write them as 0xFF";
  EXPECT_EQ(run({"-t", "G.PAR"}, piped).err,
            text("parex: \"G.PAR\": " + figured_english + "\nparex: \"A\": " + past_end_english +
                 "\nparex: \"B\": its size reads as negative; unpacking would create it empty"
                 "\nparex: \"G.PAR\": 2 entries, 3 problems found\n"));
  EXPECT_NE(
      run({"-t", "--json", "G.PAR"}, piped)
          .out.find("\"problems\": [\"" + figured_english + "\", \"" + past_end_english + "\"]"),
      std::string::npos);
  EXPECT_EQ(run({"-cq", "P.PAR", "a.txt", "C.PAR"}, piped).err,
            text("parex: \"a.txt\": 11 bytes stored in 16; unpacking gives the padding back\n"));
  EXPECT_EQ(run({"-cU", "--encoding=cp936", "K.PAR", "a\uD55Cb"}, piped).err,
            text("parex: \"a\uD55Cb\": its name has no exact cp936 form\n"));
  EXPECT_EQ(run({"--help"}, piped).out, run({"--help"}).out);
}

}  // namespace

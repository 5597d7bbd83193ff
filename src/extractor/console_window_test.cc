/*
 * Checks the decisions and the text that end a run in a console window, without opening a console
 * or an archive. Console facts and exit statuses come from tables, while command lines go through
 * the real option parser and decide_action before unpacked_folder judges them. The closing text is
 * compared byte for byte, including where control characters are replaced and where a long folder
 * is cut.
 */
#include "extractor/console_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extractor/report.h"

namespace parex {
namespace {

TEST(WaitsBeforeClosing, Table) {
  struct Case {
    ConsoleFacts facts;
    bool waits;
    const char* what;
  };
  // Only the first row waits. The second clears every fact, and each later row changes a single
  // fact of the first, so every condition is shown to be needed by itself.
  const Case cases[] = {
      {{1, true, true, true}, true, "dropped onto parex.exe in Explorer: its window alone"},
      {{0, false, false, false}, false, "no console at all (POSIX, a service, a GUI's pipes)"},
      {{2, true, true, true}, false, "a cmd window or a script shares the console"},
      {{3, true, true, true}, false, "a script run from a cmd window"},
      {{1, true, false, true}, false, "input redirected: a program is in charge"},
      {{1, false, true, true}, false, "a console without a window: nobody sees it"},
      {{1, true, true, false}, false, "all output redirected: nothing in the window to read"},
      {{0, true, true, true}, false, "no process list: no console of its own"},
  };
  for (const Case& c : cases) EXPECT_EQ(waits_before_closing(c.facts), c.waits) << c.what;
}

TEST(UnpackedFolder, OnlyASuccessfulUnpackingIntoFilesNamesAFolder) {
  struct Case {
    std::vector<std::string> args;
    // Given by the row, not produced by a run: the same words can stand with success and with
    // failure.
    int status;
    bool unpacked;
    std::string directory;  // "" for the current directory
  };
  const Case cases[] = {
      {{"A.PAR"}, kExitSuccess, true, ""},
      {{"-d", "OUT", "A.PAR"}, kExitSuccess, true, "OUT"},
      {{"--directory=C:\\x y", "-n", "A.PAR"}, kExitSuccess, true, "C:\\x y"},
      {{"-U", "--include=*.TXT", "A.PAR"}, kExitSuccess, true, ""},
      {{"A.PAR", "B.PAR", "-d", "OUT"}, kExitSuccess, true, "OUT"},
      // A failure is the last thing to read; no folder is named after it.
      {{"A.PAR"}, kExitOpenFailure, false, ""},
      {{"-d", "OUT", "A.PAR"}, kExitWriteFailure, false, ""},
      // Nothing unpacked into a folder.
      {{"-l", "A.PAR"}, kExitSuccess, false, ""},
      {{"A.PAR", "B.PAR", "-l"}, kExitSuccess, false, ""},
      {{"-t", "A.PAR"}, kExitSuccess, false, ""},
      {{"-t", "A.PAR"}, kExitProblemsFound, false, ""},
      {{"-O", "A.PAR"}, kExitSuccess, false, ""},
      {{"-d", "OUT", "-O", "A.PAR"}, kExitSuccess, false, ""},
      {{"-c", "A.PAR", "F.TXT"}, kExitSuccess, false, ""},
      {{"--help"}, kExitSuccess, false, ""},
      {{"-V"}, kExitSuccess, false, ""},
      {{"--frob", "A.PAR"}, kExitOpenFailure, false, ""},
      {{}, kExitOpenFailure, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.args;
    // The program name goes in before any pointer is taken, since inserting moves the strings that
    // argv borrows from.
    words.insert(words.begin(), "parex");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    // Ends argv as main receives it; the count passed below leaves this null out.
    argv.push_back(nullptr);
    // What the run of this command line does, as the run decides it.
    Options options;
    const bool parsed =
        parse_options(static_cast<int>(words.size()), argv.data(), &options).status ==
        ParseStatus::kRun;
    // Words that do not parse to a run become kNone, which names no folder even with kExitSuccess.
    const RunAction action = parsed ? decide_action(options) : RunAction::kNone;
    const UnpackedFolder folder = unpacked_folder(action, options.directory, c.status);
    std::string args;
    for (const std::string& word : c.args) args += "[" + word + "] ";
    EXPECT_EQ(folder.unpacked, c.unpacked) << args << "status " << c.status;
    // The directory column counts only for rows that unpacked. A null directory is turned into ""
    // first, because a std::string cannot be built from null.
    if (folder.unpacked) {
      EXPECT_EQ(folder.directory == nullptr ? "" : std::string(folder.directory), c.directory)
          << args;
    }
  }
}

// Returns a copy, so the next call may overwrite the static buffer.
std::string closing_text(std::string_view folder) {
  static char text[kClosingTextCapacity];
  const std::size_t length = format_closing_text(folder, text);
  EXPECT_EQ(text[length], '\0');
  return {text, length};
}

TEST(FormatClosingText, FolderLineThenPrompt) {
  EXPECT_EQ(closing_text(""), "Press a key to close this window.\n");
  // The name's bytes from 0x80 up must pass unchanged: is_control compares them as unsigned, where
  // a signed char would be negative and count as below 0x20.
  EXPECT_EQ(closing_text("C:\\Users\\\xE5\xA4\xAA\xE9\x83\x8E\\Downloads"),
            "parex: the files are in \"C:\\Users\\\xE5\xA4\xAA\xE9\x83\x8E\\Downloads\"\n"
            "Press a key to close this window.\n");
  // A control character in a folder named on the command line cannot reach
  // the console as such.
  EXPECT_EQ(closing_text("C:\\a\x1B[2J\x7F\tb"),
            "parex: the files are in \"C:\\a?[2J??b\"\nPress a key to close this window.\n");
}

TEST(FormatClosingText, LongFolderIsCutAtACharacterEnd) {
  // 4095 bytes, then a three-byte character across the limit.
  const std::string folder = std::string(kMaxShownFolderLength - 1, 'a') + "\xE3\x83\x95" + "b";
  // The cut starts at 4096, on the continuation byte 0x83, and steps back to 4095, where 0xE3
  // starts the character; so the whole character is dropped and 4095 letters stay.
  const std::string want = "parex: the files are in \"" +
                           std::string(kMaxShownFolderLength - 1, 'a') +
                           "\"\nPress a key to close this window.\n";
  EXPECT_EQ(closing_text(folder), want);
  // Exactly at the limit nothing is cut. This is also the fullest buffer: 25 + 4096 + 2 + 34 bytes
  // and the final 0x00 make 4158 of 4160.
  const std::string fits(kMaxShownFolderLength, 'c');
  EXPECT_EQ(closing_text(fits),
            "parex: the files are in \"" + fits + "\"\nPress a key to close this window.\n");
}

}  // namespace
}  // namespace parex

// The end of a run in a console window of its own (parex.exe started from
// Explorer): the folder line and the wait for a key, and the runs that never
// wait. Under Wine a run on a terminal, its input included, has a console
// that holds parex alone, as a window of its own does on Windows; a native
// build never waits.
#include <string>

#include "e2e_harness.h"

namespace parex::e2e {
namespace {

const std::string kPrompt = "Press a key to close this window.\n";

// The last word of the prompt: spaces are not always drawn as spaces by a
// console host, so the key is typed once this has shown.
const std::string kPromptEnd = "window.";

// `folder` as a Windows program under Wine names it: on drive Z:, the host's
// root.
std::string windows_path(const fs::path& folder) {
  std::string path = "Z:" + fs::canonical(folder).string();
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

const std::string kOne(16, '1');
const std::string kArchive = make_archive({{"ONE", ".TXT", kOne}, {"TWO", "", "22"}});

// Each run on a terminal, its input on it too: on Windows the window waits
// for a key after everything the run wrote, and names the folder only when
// files were unpacked into it; natively nothing of the kind.
TEST_F(E2E, OwnConsoleWindowWaitsForAKey) {
  struct Case {
    Args args;
    int status;
    std::string folder;  // where the files went, under the work folder; "-" for no folder line
  };
  const Case cases[] = {
      {{"A.PAR"}, 0, "."},
      {{"-d", "OUT", "A.PAR"}, 0, "OUT"},
      {{"-l", "A.PAR"}, 0, "-"},
      {{"-t", "A.PAR"}, 0, "-"},
      {{"-O", "A.PAR"}, 0, "-"},
      {{"NONE.PAR"}, 1, "-"},
      {{"-d", "NEW", "NONE.PAR"}, 1, "-"},
      {{"--help"}, 0, "-"},
      {{"--frob"}, 1, "-"},
      {{}, 1, "-"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", kArchive);
    const Outcome waited =
        run(c.args, {.terminal = true, .terminal_input = true, .type_key_after = kPromptEnd});
    EXPECT_EQ(waited.status, c.status) << where(c.args);
    if (windows_target()) {
      const std::string folder_line =
          c.folder == "-" ? ""
                          : "parex: the files are in \"" + windows_path(work_ / c.folder) + "\"\n";
      EXPECT_TRUE(on_screen(waited.out).ends_with(on_screen(text(folder_line + kPrompt))))
          << where(c.args) << waited.out;
      if (c.folder == "-") {
        EXPECT_EQ(on_screen(waited.out).find("parex:thefilesarein"), std::string::npos)
            << where(c.args);
      }
    } else {
      EXPECT_EQ(waited.out.find("Press a key"), std::string::npos) << where(c.args) << waited.out;
      EXPECT_EQ(waited.out.find("the files are in"), std::string::npos) << where(c.args);
    }
    if (c.folder != "-") {
      expect_files(work_ / c.folder,
                   c.folder == "."
                       ? std::map<std::string, std::string>{{"A.PAR", kArchive},
                                                            {"ONE.TXT", kOne},
                                                            {"TWO", "22"}}
                       : std::map<std::string, std::string>{{"ONE.TXT", kOne}, {"TWO", "22"}});
    }
  }
}

// Input from /dev/null, output on a terminal: a program or a script is in
// charge, and nobody would press a key, so no target waits. (A key is typed
// all the same should the prompt show; under Wine it does not reach a
// console whose input is no terminal, so a wrong wait hangs until the run
// is killed.)
TEST_F(E2E, RedirectedInputNeverWaits) {
  put("A.PAR", kArchive);
  for (const Args& args : {Args{"A.PAR"}, Args{"NONE.PAR"}}) {
    const Outcome redirected = run(args, {.terminal = true, .type_key_after = kPromptEnd});
    EXPECT_EQ(redirected.status, args[0] == "A.PAR" ? 0 : 1) << where(args);
    EXPECT_EQ(on_screen(redirected.out).find("Pressakey"), std::string::npos)
        << where(args) << redirected.out;
    EXPECT_EQ(on_screen(redirected.out).find("thefilesarein"), std::string::npos) << where(args);
  }
  EXPECT_EQ(get("ONE.TXT"), kOne);
}

// A console shared with the shell that started parex (a cmd window, a
// script) stays open after parex ends: no wait, whatever its input.
TEST_F(E2E, SharedConsoleNeverWaits) {
  put("A.PAR", kArchive);
  const std::string program = settings().command;
  RunOptions through_shell = {
      .terminal = true, .terminal_input = true, .type_key_after = kPromptEnd};
  Args args;
  if (windows_target()) {
    through_shell.command = "cmd";
    args = {"/c", windows_path(program), "A.PAR"};
  } else {
    through_shell.command = "/bin/sh";
    args = {"-c", "\"$0\" A.PAR", program};
  }
  const Outcome outcome = run(args, through_shell);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(on_screen(outcome.out).find("Pressakey"), std::string::npos) << outcome.out;
  EXPECT_EQ(get("ONE.TXT"), kOne);
}

}  // namespace
}  // namespace parex::e2e

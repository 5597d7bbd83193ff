#include <cstdio>

#include "extractor/console_window.h"
#include "extractor/run.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

// Ends a run in a console window of its own: names the folder the files
// went to, where there is one, and waits for a key, so the window stays
// until its user has read it.
void hold_window_open(const parex::RunOutcome& run) {
  static char folder[parex::kMaxShownFolderLength + 1];
  const parex::UnpackedFolder unpacked =
      parex::unpacked_folder(run.action, run.directory, run.status);
  std::size_t folder_length = 0;
  if (unpacked.unpacked) {
    folder_length = parex::full_path_to_utf8(unpacked.directory, folder, sizeof folder);
  }
  static char text[parex::kClosingTextCapacity];
  const std::size_t length = parex::format_closing_text({folder, folder_length}, text);
  parex::wait_for_key_in_console({text, length});
}

}  // namespace

int main(int argc, char** argv) {
  parex::prepare_process();
  // Taken before the run: how the console stood when parex was started.
  const parex::ConsoleFacts facts = parex::console_facts();
  const parex::Console console{stdout, stderr, parex::is_terminal(stdout)};
  const parex::CommandLine words = parex::command_line_words(argc, argv);
  const parex::RunOutcome run = parex::run_parex(words.argc, words.argv, console);
  if (parex::waits_before_closing(facts)) hold_window_open(run);
  return run.status;
}

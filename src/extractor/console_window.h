// The end of a run in a console window of its own: Windows closes the window
// that Explorer opened for parex.exe (when archives are dropped onto it) as
// soon as the program ends, before anyone could read the listing or a
// failure. Whether to hold it open, and what to say then, is decided here
// from facts that the platform layer gathers (console_facts); main.cc acts
// on it.
#ifndef PAREX_EXTRACTOR_CONSOLE_WINDOW_H_
#define PAREX_EXTRACTOR_CONSOLE_WINDOW_H_

#include <cstddef>
#include <string_view>

#include "extractor/options.h"
#include "platform/terminal.h"

namespace parex {

/// What a window of its own asks for before it closes, the last line in it.
inline constexpr std::string_view kPressKeyLine = "Press a key to close this window.\n";

/// True if the run should end by waiting for a key: it has a console window
/// of its own (no other process is attached to it: no shell or script whose
/// window it is, which stays open after parex ends), its input comes from
/// that console (a redirected input means a program or a script is in
/// charge, and nobody might press a key), and something of the run's output
/// went to it, so there is something to read.
bool waits_before_closing(const ConsoleFacts& facts);

/// Where a run put the files it unpacked.
struct UnpackedFolder {
  bool unpacked;          ///< the run unpacked files into a folder and succeeded
  const char* directory;  ///< that folder as -d gave it, or nullptr for the current directory
};

/// Where a run of `action` into -d's `directory` (nullptr: the current
/// directory), which ended with `status`, unpacked its files. Listing (-l),
/// testing (-t), unpacking to standard output (-O), packing (-c), the help,
/// the version and a command line that is refused put no files anywhere; a
/// failed run names no folder, so its failure stays the last line before
/// the prompt.
UnpackedFolder unpacked_folder(RunAction action, const char* directory, int status);

/// Longest full path that the folder line shows; a longer one is cut.
inline constexpr std::size_t kMaxShownFolderLength = 4096;

/// Room for the closing text: the folder line around the longest folder
/// shown, the prompt and the terminating 0x00.
inline constexpr std::size_t kClosingTextCapacity = kMaxShownFolderLength + 64;

/// Writes what the window shows last into `text` and returns its length:
/// with a `folder` (UTF-8; empty for none) the line
/// `parex: the files are in "FOLDER"`, its control characters shown as '?',
/// then kPressKeyLine.
std::size_t format_closing_text(std::string_view folder, char (&text)[kClosingTextCapacity]);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_CONSOLE_WINDOW_H_

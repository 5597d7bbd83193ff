// The platform layer's terminal's face: what only a program needs of the
// system, beside the engine's face (platform.h) that the engine and the
// program share: the terminal and the console its streams write to, the
// command line's words and the paths among them, the standard streams'
// files, the catalogue of the program's own lines, and the process around
// the run. Only the program's rooms include it (the rooms check holds that),
// so libparex and the page hold none of it; the build picks the file that
// implements it for the system (terminal_posix.cc, terminal_windows.cc).
#ifndef PAREX_PLATFORM_TERMINAL_H_
#define PAREX_PLATFORM_TERMINAL_H_

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "platform/platform.h"

namespace parex {

/// True if the stream writes to a terminal.
bool is_terminal(std::FILE* stream);

/// The columns of the terminal that `stream` writes to, or 0 when it writes
/// to none or the system tells none.
std::size_t terminal_columns(std::FILE* stream);

/// Empties the line that the cursor of the terminal that `stream` writes to
/// stands on and puts the cursor at its start; whatever the stream holds
/// goes out first.
void erase_terminal_line(std::FILE* stream);

/// The character set in which a terminal shows the bytes written to it.
enum class TerminalCharset {
  kNone,         ///< no terminal: a file or a pipe, which keeps the exact bytes
  kUtf8,         ///< UTF-8
  kCodePage932,  ///< code page 932 (Shift_JIS), where 0x81 to 0x9F begin two-byte characters
  kOther,        ///< any other (ASCII, Latin-1, another code page): only printable ASCII is sure
};

/// The character set of the terminal that `stream` writes to, or kNone when
/// it writes to none: on POSIX systems that of the locale the environment
/// names (LC_CTYPE from LC_ALL, LC_CTYPE or LANG), on Windows the console's
/// output code page (65001 is UTF-8).
TerminalCharset terminal_charset(std::FILE* stream);

/// Columns that a terminal which terminal_charset finds to be UTF-8 gives
/// `character`, a character that is no control: 0 (a combining mark), 1 or
/// 2. On POSIX systems what the environment's LC_CTYPE locale says
/// (wcwidth), one column where it tells none; on Windows, where the console
/// tells none, from the character's East Asian width (east_asian_width.h).
int display_width(char32_t character);

/// What the system tells of the console that the process runs in, for
/// deciding whether its window waits before it closes (see
/// console_window.h).
struct ConsoleFacts {
  unsigned attached_processes;  ///< processes attached to the console, this one included; 0: none
  bool has_window;              ///< the console has a window that someone may look at
  bool input_is_console;        ///< standard input reads that console
  bool output_is_console;       ///< standard output or standard error writes to it
};

/// The facts of the console that the process runs in. Where terminals
/// outlive the programs they run (POSIX), there is no such console: all
/// zero.
ConsoleFacts console_facts();

/// Writes the UTF-8 text `text` to the console that the process runs in,
/// after what the standard streams hold, and waits until a key other than a
/// modifier alone (Shift, Ctrl, Alt and the like) is pressed there; keys
/// pressed before are dropped. Returns at once when the console cannot be
/// written or read (its window was closed). Only where console_facts finds
/// a console.
void wait_for_key_in_console(std::string_view text);

/// The full path of the folder `path` (a command-line word, see
/// argument_encoding; nullptr
/// for the current directory) in UTF-8, written into `utf8` (room for
/// `capacity` bytes, terminating 0x00 included); returns its length, or 0 if
/// it cannot be had or does not fit.
std::size_t full_path_to_utf8(const char* path, char* utf8, std::size_t capacity);

/// The raw file that `stream` writes to, for writing bytes past its
/// buffer and past any text conversion (on Windows, CR LF). Whatever the
/// stream holds is written out first. kNoFile if it has none, as for a
/// standard stream that was closed when the process started (see
/// prepare_process): every write to kNoFile fails.
File stream_file(std::FILE* stream);

/// The words of the command line as run_parex takes them.
struct CommandLine {
  int argc;
  const char* const* argv;
};

/// The command line that `argc` and `argv` (main's) stand for, its words
/// encoded as argument_encoding says: on POSIX systems main's own; on
/// Windows read from the UTF-16 command line and converted into UTF-8, so
/// that every path the user types reaches the file functions whole,
/// whatever the ANSI code page can hold.
CommandLine command_line_words(int argc, char** argv);

/// How the words of command_line_words are encoded: the system's bytes on
/// POSIX systems, UTF-8 on Windows. The paths among them (the archives,
/// -d's folder, -c's files, --like's archive) are opened so.
NameEncoding argument_encoding();

/// Converts `text`, a command-line word, into the system's byte encoding
/// (the one NameEncoding::kSystem names) in `bytes` (room for `capacity`),
/// no character standing in for another; stores its length in `*length`.
/// Returns false if a character has no such form or it does not fit. Where
/// words are the system's bytes already, a copy.
bool argument_to_system(std::string_view text, char* bytes, std::size_t capacity,
                        std::size_t* length);

/// Converts `text`, a command-line word (see argument_encoding),
/// into UTF-8 in `utf8` (room for `capacity` bytes); stores its length in
/// `*length`. Returns false if it does not convert or fit. Where arguments
/// are UTF-8 already (or bytes the terminal gave as they are), a copy.
bool argument_to_utf8(std::string_view text, char* utf8, std::size_t capacity, std::size_t* length);

/// Writes UTF-8 text to `stream`: as its bytes to a file or a pipe; to a
/// console whose byte output is no UTF-8, through the console's Unicode output.
void write_utf8(std::FILE* stream, std::string_view text);

/// The Japanese form (UTF-8) of the English text `english`, one of the
/// program's own (a line's words, a line of the help), where the user reads
/// Japanese and the catalogue (po/ja.po) has it; else `english` itself. On
/// Linux GNU gettext's, chosen by the locale the environment names
/// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); on Windows the same catalogue,
/// built in, chosen by the user's UI language or a console of code page 932.
/// Only what goes to a terminal is asked for: files and pipes keep English.
std::string_view users_words(std::string_view english);

/// Sets up the process for a run, before anything is opened: a standard
/// stream (0, 1 or 2) that is closed is opened on the null device, so no
/// file opened later takes its place, and stream_file still finds no file
/// behind it; a write past a file-size limit and a write to a closed pipe
/// then fail as calls, reported where they happen, instead of ending the
/// process with a signal.
void prepare_process();

/// The program's name as the user typed it, or "" when the system gives none.
std::string_view program_name(int argc, const char* const* argv);

/// Converts `path`, a command-line word (see argument_encoding), into UTF-8 in `utf8` (room for
/// `capacity` bytes, terminating 0x00 included); returns its length, or 0 if it does not convert or
/// fit. Where paths are bytes it is copied unchanged.
std::size_t system_path_to_utf8(const char* path, char* utf8, std::size_t capacity);

}  // namespace parex

#endif  // PAREX_PLATFORM_TERMINAL_H_

// Windows implementation of the platform layer's terminal's face
// (terminal.h), over the Win32 API: the console that a stream writes to
// (its size, its code page, its Unicode output, the window that waits for
// a key), the command line read from its UTF-16 form as UTF-8 words, the
// built-in catalogue, and the standard streams' handles.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform/east_asian_width.h"
#include "platform/japanese_catalogue.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "platform/windows_calls.h"

namespace parex {

namespace {

// Longest command line Windows passes to a program, in UTF-16 units, with
// room for the terminating 0x00.
constexpr std::size_t kCommandLineCapacity = 32768;

// The program's name as the C runtime takes it from the command line: the
// first word, where double quotes group spaces and tabs and are dropped.
// Returns its length in `word` (room for `capacity` units); `*end` is where
// the command line goes on after it.
std::size_t first_word(const wchar_t* line, wchar_t* word, std::size_t capacity,
                       const wchar_t** end) {
  std::size_t length = 0;
  bool quoted = false;
  for (; *line != L'\0'; ++line) {
    if (*line == L'"') {
      quoted = !quoted;
    } else if (!quoted && (*line == L' ' || *line == L'\t')) {
      break;
    } else if (length < capacity) {
      word[length++] = *line;
    }
  }
  *end = line;
  return length;
}

// The console behind `stream`, or INVALID_HANDLE_VALUE if it writes to
// something else. Only a console has a console mode; the NUL device and
// serial ports are character devices too, but no terminal that escape bytes
// could drive.
HANDLE console_of(std::FILE* stream) {
  const intptr_t os_handle = ::_get_osfhandle(::_fileno(stream));
  DWORD mode = 0;
  if (os_handle == -1 || ::GetConsoleMode(reinterpret_cast<HANDLE>(os_handle), &mode) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(os_handle);
}

// Most UTF-8 bytes handed to the console at a time.
constexpr std::size_t kConsolePiece = 256;

// How many bytes of `text` make a piece of at most `limit` bytes that ends
// at a character's end (never before a UTF-8 continuation byte).
std::size_t utf8_piece_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t length = limit;
  while (length > 1 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u) --length;
  return length;
}

// Writes one piece of UTF-8 text through the console's Unicode output, each
// newline as CR LF like the text streams; false if the console refuses it.
bool write_console_piece(HANDLE console, std::string_view piece) {
  wchar_t wide[kConsolePiece];
  // Without MB_ERR_INVALID_CHARS a malformed sequence shows as U+FFFD.
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, piece.data(), static_cast<int>(piece.size()),
                                          wide, static_cast<int>(kConsolePiece));
  if (units <= 0) return false;
  wchar_t lines[2 * kConsolePiece];
  DWORD length = 0;
  for (int i = 0; i < units; ++i) {
    if (wide[i] == L'\n') lines[length++] = L'\r';
    lines[length++] = wide[i];
  }
  for (DWORD done = 0; done < length;) {
    DWORD written = 0;
    if (::WriteConsoleW(console, lines + done, length - done, &written, nullptr) == 0 ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

bool is_terminal(std::FILE* stream) { return console_of(stream) != INVALID_HANDLE_VALUE; }

std::size_t terminal_columns(std::FILE* stream) {
  const HANDLE console = console_of(stream);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == INVALID_HANDLE_VALUE || ::GetConsoleScreenBufferInfo(console, &info) == 0) {
    return 0;
  }
  // The window's width, not the buffer's, which may be wider than is shown.
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

void erase_terminal_line(std::FILE* stream) {
  std::fflush(stream);
  const HANDLE console = console_of(stream);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == INVALID_HANDLE_VALUE || ::GetConsoleScreenBufferInfo(console, &info) == 0) {
    return;
  }
  // The console's own way: the cells of the cursor's row filled with
  // spaces, and the cursor put back at its start. A console without control
  // sequences (older Windows) erases as well as one with them.
  const COORD start{0, info.dwCursorPosition.Y};
  const auto cells = static_cast<DWORD>(info.dwSize.X);
  DWORD filled = 0;
  ::FillConsoleOutputCharacterW(console, L' ', cells, start, &filled);
  ::FillConsoleOutputAttribute(console, info.wAttributes, cells, start, &filled);
  ::SetConsoleCursorPosition(console, start);
}

TerminalCharset terminal_charset(std::FILE* stream) {
  if (!is_terminal(stream)) return TerminalCharset::kNone;
  // A console of another code page still gets names decoded, through its
  // Unicode output: that output is characters, not bytes, so no code page
  // can turn a byte of a name into a control there, and the masking of
  // the decoded controls covers the rest.
  return ::GetConsoleOutputCP() == kCodePage932 ? TerminalCharset::kCodePage932
                                                : TerminalCharset::kUtf8;
}

// The console tells no width of a character, so a table of our own does.
int display_width(char32_t character) { return east_asian_columns(character); }

namespace {

// Keys that change what another key types, or a lock, and type nothing
// themselves: a press of one alone (Alt on its way to Alt+Tab, say) is no
// answer to "press a key".
bool is_modifier_key(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// Reads the console's input until a key other than a modifier goes down;
// false if the input cannot be read.
bool read_key_press(HANDLE input) {
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (::ReadConsoleInputW(input, &record, 1, &count) == 0 || count == 0) return false;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !is_modifier_key(record.Event.KeyEvent.wVirtualKeyCode)) {
      return true;
    }
  }
}

HANDLE open_console_device(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

ConsoleFacts console_facts() {
  ConsoleFacts facts{};
  // Room for one process is enough: when more are attached, the call
  // returns how many, the room they would need.
  DWORD processes[1];
  facts.attached_processes = ::GetConsoleProcessList(processes, 1);
  if (facts.attached_processes == 0) return facts;
  facts.has_window = ::GetConsoleWindow() != nullptr;
  facts.input_is_console = console_of(stdin) != INVALID_HANDLE_VALUE;
  facts.output_is_console =
      console_of(stdout) != INVALID_HANDLE_VALUE || console_of(stderr) != INVALID_HANDLE_VALUE;
  return facts;
}

void wait_for_key_in_console(std::string_view text) {
  std::fflush(stdout);
  std::fflush(stderr);
  // The console's own devices, whatever the standard streams were
  // redirected to: the text is for the window, and so is the key.
  const HANDLE output = open_console_device(L"CONOUT$");
  const HANDLE input = open_console_device(L"CONIN$");
  if (output != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE &&
      ::FlushConsoleInputBuffer(input) != 0) {
    bool written = true;
    while (written && !text.empty()) {
      const std::size_t piece = utf8_piece_length(text, kConsolePiece);
      written = write_console_piece(output, text.substr(0, piece));
      text.remove_prefix(piece);
    }
    if (written) read_key_press(input);
  }
  if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
  if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
}

std::size_t full_path_to_utf8(const char* path, char* utf8, std::size_t capacity) {
  WidePath given;
  if (!make_wide_path(path == nullptr ? "." : path, argument_encoding(), WideRead::kAsFileFunctions,
                      &given) ||
      capacity > INT_MAX) {
    return 0;
  }
  // Wide paths may be longer than MAX_PATH; this is the longest there is.
  static wchar_t full[32768];
  const DWORD units = ::GetFullPathNameW(given.text, 32768, full, nullptr);
  if (units == 0 || units >= 32768) return 0;
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, full, static_cast<int>(units), utf8,
                                          static_cast<int>(capacity - 1), nullptr, nullptr);
  if (bytes <= 0) return 0;
  utf8[bytes] = '\0';
  return static_cast<std::size_t>(bytes);
}

File stream_file(std::FILE* stream) {
  std::fflush(stream);
  const intptr_t os_handle = ::_get_osfhandle(::_fileno(stream));
  // -2 is the C runtime's mark of a standard stream that the process was
  // started without (no handle at all); -1 of one that is closed.
  return os_handle == -1 || os_handle == -2 ? kNoFile : File{os_handle};
}

namespace {

// Room for the command line in UTF-8: at most 32767 UTF-16 units, each of
// which takes at most three bytes, and a terminating 0x00 for each word.
constexpr std::size_t kWordsCapacity = 3 * 32768 + 32768;
// The most words a command line of 32767 units splits into.
constexpr std::size_t kMostWords = 16384;

// `units` UTF-16 units in UTF-8 into `utf8` (room for `capacity` bytes);
// returns the length, or 0 if it does not fit. A lone surrogate, which no
// UTF-8 holds, becomes U+FFFD.
std::size_t wide_to_utf8(const wchar_t* wide, int units, char* utf8, std::size_t capacity) {
  if (units <= 0 || capacity > INT_MAX) return 0;
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, static_cast<int>(capacity),
                                          nullptr, nullptr);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

// True if `text` is well-formed UTF-8.
bool is_utf8(std::string_view text) {
  return text.empty() || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

}  // namespace

namespace {

// Reads the word of the command line at `*line` (after the spaces and tabs
// before it) into `word` (room for `capacity` units) as the C runtime
// (msvcrt) cuts its argv: spaces and tabs outside double quotes end it; 2n
// backslashes before a quote are n, and the quote opens or closes a quoted
// part; 2n + 1 of them are n and a quote of the word; "" inside quotes is
// a quote of the word and closes the quoted part; other backslashes are as
// they are. Returns its length, or -1 at the end of the line; `*line` moves
// past it.
int next_word(const wchar_t** line, wchar_t* word, std::size_t capacity) {
  const wchar_t* p = *line;
  while (*p == L' ' || *p == L'\t') ++p;
  if (*p == L'\0') return -1;
  std::size_t length = 0;
  const auto put = [&](wchar_t unit) {
    if (length < capacity) word[length++] = unit;
  };
  bool quoted = false;
  for (;;) {
    bool copy = true;
    std::size_t slashes = 0;
    while (*p == L'\\') {
      ++p;
      ++slashes;
    }
    if (*p == L'"') {
      if (slashes % 2 == 0) {
        if (quoted && p[1] == L'"') {
          ++p;
        } else {
          copy = false;
        }
        quoted = !quoted;
      }
      slashes /= 2;
    }
    for (; slashes > 0; --slashes) put(L'\\');
    if (*p == L'\0' || (!quoted && (*p == L' ' || *p == L'\t'))) break;
    if (copy) put(*p);
    ++p;
  }
  *line = p;
  return static_cast<int>(length);
}

}  // namespace

CommandLine command_line_words(int argc, char** argv) {
  // The C runtime's argv went through the ANSI code page, which turns every
  // character it lacks into '?'; the UTF-16 command line still holds them.
  // It is cut as the C runtime cuts it: the program's name by the rules of
  // the first word, the rest by next_word's.
  const wchar_t* line = ::GetCommandLineW();
  if (line == nullptr || argc < 1) return {argc, argv};
  static wchar_t word[kCommandLineCapacity];
  static char text[kWordsCapacity];
  static const char* words[kMostWords + 1];
  const int program_units = static_cast<int>(first_word(line, word, kCommandLineCapacity, &line));
  std::size_t used = wide_to_utf8(word, program_units, text, kWordsCapacity - 1);
  text[used++] = '\0';
  words[0] = text;
  int taken = 1;
  for (int units; (units = next_word(&line, word, kCommandLineCapacity)) >= 0; ++taken) {
    const std::size_t length = wide_to_utf8(word, units, text + used, kWordsCapacity - used);
    if (static_cast<std::size_t>(taken) >= kMostWords || (units > 0 && length == 0) ||
        used + length >= kWordsCapacity) {
      return {argc, argv};
    }
    words[taken] = text + used;
    text[used + length] = '\0';
    used += length + 1;
  }
  words[taken] = nullptr;
  return {taken, words};
}

NameEncoding argument_encoding() { return NameEncoding::kUtf8; }

bool argument_to_utf8(std::string_view text, char* utf8, std::size_t capacity,
                      std::size_t* length) {
  // The words are UTF-8 already (command_line_words).
  if (text.size() > capacity || !is_utf8(text)) return false;
  *length = text.copy(utf8, text.size());
  return true;
}

bool argument_to_system(std::string_view text, char* bytes, std::size_t capacity,
                        std::size_t* length) {
  *length = 0;
  if (text.empty()) return true;
  WidePath wide;
  if (capacity > INT_MAX ||
      !make_wide_path(text, NameEncoding::kUtf8, WideRead::kStrictly, &wide)) {
    return false;
  }
  // Without best-fit characters, a character that the code page lacks
  // becomes the default character, and the call says so. CP_UTF7 and
  // CP_UTF8 take no such flag, but the file functions never read those.
  BOOL used_default = FALSE;
  const int written =
      ::WideCharToMultiByte(file_api_code_page(), WC_NO_BEST_FIT_CHARS, wide.text, wide.length,
                            bytes, static_cast<int>(capacity), nullptr, &used_default);
  if (written <= 0 || used_default) return false;
  *length = static_cast<std::size_t>(written);
  return true;
}

void write_utf8(std::FILE* stream, std::string_view text) {
  const HANDLE console = console_of(stream);
  if (console == INVALID_HANDLE_VALUE) {
    // A file or a pipe gets the UTF-8 bytes, each newline as CR LF.
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // The console's byte output reads its own code page; its Unicode output
  // shows every character. What the stream holds goes out first.
  std::fflush(stream);
  while (!text.empty()) {
    const std::size_t piece = utf8_piece_length(text, kConsolePiece);
    if (!write_console_piece(console, text.substr(0, piece))) {
      std::fwrite(text.data(), 1, text.size(), stream);
      return;
    }
    text.remove_prefix(piece);
  }
}

namespace {

// Whether the user reads Japanese: the UI language is Japanese, or the
// console shows code page 932 (a Japanese console on another system).
bool reads_japanese() {
  static const bool japanese = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE ||
                               ::GetConsoleOutputCP() == kCodePage932;
  return japanese;
}

}  // namespace

std::string_view users_words(std::string_view english) {
  if (!reads_japanese()) return english;
  const std::string_view japanese = catalogue_japanese(english);
  return japanese.empty() ? english : japanese;
}

std::size_t system_path_to_utf8(const char* path, char* utf8, std::size_t capacity) {
  // The words are UTF-8 already (command_line_words).
  const std::string_view text = path;
  if (text.empty() || text.size() >= capacity || !is_utf8(text)) return 0;
  std::memcpy(utf8, path, text.size() + 1);
  return text.size();
}

void prepare_process() {
  // No signal ends a Windows process for a failed write, and parex opens its
  // files as handles of their own, never as the C runtime's descriptors 0 to
  // 2: a missing standard handle stays missing and no file takes its place.
}

std::string_view program_name(int argc, const char* const* argv) {
  // The name as typed, not the executable's path that a launcher may have
  // put in argv[0].
  // In UTF-8, as every command-line word (command_line_words).
  static wchar_t wide[kCommandLineCapacity];
  static char name[3 * kCommandLineCapacity];
  const wchar_t* line = ::GetCommandLineW();
  if (line != nullptr && *line != L'\0') {
    const wchar_t* after = nullptr;
    const int units = static_cast<int>(first_word(line, wide, kCommandLineCapacity, &after));
    return {name, wide_to_utf8(wide, units, name, sizeof name)};
  }
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return {};
  return argv[0];
}

}  // namespace parex

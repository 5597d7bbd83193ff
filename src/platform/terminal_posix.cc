// POSIX implementation of the platform layer's terminal's face
// (terminal.h): the terminal that a stream writes to and its character set,
// the console that there is none of, the command line as main gets it, the
// catalogue of GNU gettext, and the process's standard streams and signals.
#include <fcntl.h>
#include <langinfo.h>
#include <libintl.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/platform.h"
#include "platform/posix_calls.h"
#include "platform/terminal.h"

namespace parex {

namespace {

// The standard descriptors (0 to 2) that were closed when the process
// started and stand on the null device since prepare_process: they hold no
// stream the user gave, so stream_file finds no file behind them.
bool filled_at_start[STDERR_FILENO + 1];

}  // namespace

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

std::size_t terminal_columns(std::FILE* stream) {
  struct winsize size;
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void erase_terminal_line(std::FILE* stream) {
  // Back to the line's start, then erased to its end: the terminal's own
  // way, whatever the line held.
  std::fputs("\r\x1b[K", stream);
  std::fflush(stream);
}

namespace {

// What a terminal of the character set `name` (as the C library gives it)
// shows. Code page 932 and the Shift_JIS it extends share their lead bytes,
// so a terminal of either shows code page 932 names as they are meant.
// Case, '-' and '_' vary between systems.
TerminalCharset charset_named(const char* name) {
  char folded[32];
  std::size_t length = 0;
  for (; *name != '\0' && length + 1 < sizeof folded; ++name) {
    if (*name == '-' || *name == '_') continue;
    folded[length++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*name)));
  }
  folded[length] = '\0';
  if (std::strcmp(folded, "UTF8") == 0) return TerminalCharset::kUtf8;
  for (const char* known :
       {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI", "SHIFTJISX0213"}) {
    if (std::strcmp(folded, known) == 0) return TerminalCharset::kCodePage932;
  }
  return TerminalCharset::kOther;
}

// The character set of the environment's LC_CTYPE locale; kOther when that
// locale does not exist. The locale is read once and the process's own put
// back, so nothing else in the run depends on it.
TerminalCharset environment_charset() {
  static const TerminalCharset charset = [] {
    char saved[256] = "C";
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current != nullptr && std::strlen(current) < sizeof saved) std::strcpy(saved, current);
    const TerminalCharset found = std::setlocale(LC_CTYPE, "") != nullptr
                                      ? charset_named(::nl_langinfo(CODESET))
                                      : TerminalCharset::kOther;
    std::setlocale(LC_CTYPE, saved);
    return found;
  }();
  return charset;
}

}  // namespace

TerminalCharset terminal_charset(std::FILE* stream) {
  return is_terminal(stream) ? environment_charset() : TerminalCharset::kNone;
}

int display_width(char32_t character) {
  // The environment's LC_CTYPE as a locale object of its own, made once,
  // and used by this thread for the one call only: the process's locale
  // stays "C" for everything else. wchar_t holds Unicode scalars in a
  // UTF-8 locale, the only one whose widths are asked for.
  static const locale_t environment = ::newlocale(LC_CTYPE_MASK, "", locale_t{});
  if (environment == locale_t{}) return 1;
  const locale_t previous = ::uselocale(environment);
  const int width = ::wcwidth(static_cast<wchar_t>(character));
  ::uselocale(previous);
  // A character the locale calls unprintable (unassigned, say) still takes
  // a cell where the terminal draws its stand-in.
  return width < 0 ? 1 : width;
}

ConsoleFacts console_facts() {
  // A terminal here is a window (or a line) that outlives the program it
  // runs: nothing closes when parex ends, so nothing needs holding open.
  return {0, false, false, false};
}

void wait_for_key_in_console(std::string_view) {
  // Never called: console_facts finds no console that closes with parex.
}

std::size_t full_path_to_utf8(const char* path, char* utf8, std::size_t capacity) {
  // Paths are bytes here, copied as they are.
  char full[PATH_MAX];
  if (::realpath(path == nullptr ? "." : path, full) == nullptr) return 0;
  const std::size_t length = std::strlen(full);
  if (length >= capacity) return 0;
  std::memcpy(utf8, full, length + 1);
  return length;
}

File stream_file(std::FILE* stream) {
  std::fflush(stream);
  const int fd = ::fileno(stream);
  if (fd < 0 || (fd <= STDERR_FILENO && filled_at_start[fd])) return kNoFile;
  return File{fd};
}

namespace {

// Where the catalogue lies: beside the program in a build tree (a folder
// "locale" next to it), else where the install put it.
const char* catalogue_folder() {
  static char folder[PATH_MAX];
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length > 0) {
    program[length] = '\0';
    char* slash = std::strrchr(program, '/');
    struct stat facts;
    if (slash != nullptr &&
        std::snprintf(folder, sizeof folder, "%.*s/locale", static_cast<int>(slash - program),
                      program) < static_cast<int>(sizeof folder) &&
        ::stat(folder, &facts) == 0 && S_ISDIR(facts.st_mode)) {
      return folder;
    }
  }
  return PAREX_LOCALE_DIR;
}

}  // namespace

std::string_view users_words(std::string_view english) {
  // The environment's LC_MESSAGES as a locale of its own, used by this
  // thread for the look-up only: the process's locale stays "C", so the
  // system's reasons (strerror) stay English. The catalogue's text is UTF-8
  // whatever the locale's character set; the caller converts it.
  static const locale_t messages = [] {
    ::bindtextdomain("parex", catalogue_folder());
    ::bind_textdomain_codeset("parex", "UTF-8");
    return ::newlocale(LC_MESSAGES_MASK, "", locale_t{});
  }();
  if (messages == locale_t{} || english.empty()) return english;
  // gettext takes a 0-terminated text.
  static thread_local char key[4096];
  if (english.size() >= sizeof key) return english;
  english.copy(key, english.size());
  key[english.size()] = '\0';
  const locale_t previous = ::uselocale(messages);
  const char* found = ::dgettext("parex", key);
  ::uselocale(previous);
  return found == key ? english : std::string_view(found);
}

CommandLine command_line_words(int argc, char** argv) { return {argc, argv}; }

NameEncoding argument_encoding() { return NameEncoding::kSystem; }

bool argument_to_system(std::string_view text, char* bytes, std::size_t capacity,
                        std::size_t* length) {
  if (text.size() > capacity) return false;
  *length = text.copy(bytes, text.size());
  return true;
}

bool argument_to_utf8(std::string_view text, char* utf8, std::size_t capacity,
                      std::size_t* length) {
  if (text.size() > capacity) return false;
  *length = text.copy(utf8, text.size());
  return true;
}

// Terminals here take UTF-8 bytes as they are.
void write_utf8(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

namespace {

// Opens the null device on each of the standard descriptors that is
// closed: open() takes the lowest free descriptor, so going up from 0 fills
// exactly the closed ones. Without this, the archive or an output file could
// become standard output or standard error, and a message would land in it.
void fill_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = retry_on_interrupt([] { return ::open("/dev/null", O_RDWR); });
    // Not the descriptor asked for: a lower one is closed after all.
    if (opened >= 0 && opened != fd) ::close(opened);
    filled_at_start[fd] = opened == fd;
  }
}

}  // namespace

std::size_t system_path_to_utf8(const char* path, char* utf8, std::size_t capacity) {
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= capacity) return 0;
  std::memcpy(utf8, path, length + 1);
  return length;
}

void prepare_process() {
  fill_closed_standard_descriptors();
  // A file-size limit makes a write fail with EFBIG, reported as a failed
  // write; a standard output whose reader has gone makes the listing's
  // write fail with EPIPE, which goes unreported, and unpacking goes on.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

std::string_view program_name(int argc, const char* const* argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return {};
  return argv[0];
}

}  // namespace parex

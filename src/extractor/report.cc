#include "extractor/report.h"

#include <algorithm>
#include <cstring>

#include "extractor/terminal_text.h"
#include "library/unicode_names.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace parex {

namespace {

// A command-line word as a file or a pipe gets it without -U: in the
// system's byte encoding, as the names of entries are (into `room`); as it
// is where it has no such form or does not fit.
std::string_view argument_bytes(std::string_view word, char* room, std::size_t capacity) {
  std::size_t length = 0;
  if (!argument_to_system(word, room, capacity, &length)) return word;
  return {room, length};
}

// What follows the option's name when it was given more often than a
// selection holds patterns.
constexpr const char* kTooManyPatternsText = " is given more than 256 times; at most 256 are taken";
constexpr const char* kBadCountText = " takes a count from 1 to 256";
static_assert(kMaxJobs == 256);
static_assert(kMaxPatterns == 256);

// Width of the listing's name column.
constexpr std::size_t kNameColumnWidth = 14;

bool is_control_byte(unsigned char byte) { return byte <= 0x1F || byte == 0x7F; }

// Before anything goes to standard error, what the listing holds goes out,
// so where both streams meet (a log, a terminal, "2>&1") the failing entry's
// line comes before its message. Only the moment changes, not the bytes.
void flush_listing_before(std::FILE* stream) {
  if (stream != stdout) std::fflush(stdout);
}

// Writes text prepared for a terminal of `charset`: UTF-8 through the
// system's Unicode output, anything else as its bytes.
void write_for_terminal(std::FILE* stream, TerminalCharset charset, std::string_view text) {
  write_text(stream, charset == TerminalCharset::kUtf8, text);
}

// Whether a terminal of `charset` gets the catalogue's words.
bool gets_catalogue(TerminalCharset charset) {
  return charset == TerminalCharset::kUtf8 || charset == TerminalCharset::kCodePage932;
}

// The English words `english` as a terminal of `charset` gets them: in the
// user's language where the catalogue has them and the terminal can show
// it (UTF-8, or code page 932, into which they are converted), else as
// they are. Files and pipes (kNone) always get the English. The program's
// English is ASCII; text beyond it is the catalogue's UTF-8, found here or
// composed from one of its formats (user_format), and converted alike.
std::string_view terminal_words(std::string_view english, TerminalCharset charset) {
  if (!gets_catalogue(charset)) return english;
  const std::string_view words = users_words(english);
  const bool ascii = std::all_of(words.begin(), words.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (charset == TerminalCharset::kUtf8 || ascii) return words;
  // Converted a line at a time: the text is the catalogue's own, and its
  // line ends are the help's, not controls to mask. The longest text, the
  // help's head, is some 700 bytes.
  static char shown[terminal_text_capacity(2048)];
  std::size_t length = 0;
  for (std::string_view rest = words.substr(0, 2048); !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    length += terminal_text(rest.substr(0, end), TextForm::kUtf8, charset, shown + length,
                            sizeof shown - length);
    if (end < rest.size() && length < sizeof shown) shown[length++] = '\n';
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return {shown, length};
}

}  // namespace

const char* user_format(std::FILE* stream, const char* english) {
  // The catalogue's text ends in a 0x00, as gettext's and the built-in
  // literals do; where it has none, that is `english` itself.
  return gets_catalogue(terminal_charset(stream)) ? users_words(english).data() : english;
}

namespace {

// Writes a piece of the help: on a terminal in the user's language.
void write_help_words(std::FILE* out, std::string_view english) {
  const TerminalCharset charset = terminal_charset(out);
  if (charset == TerminalCharset::kNone) {
    std::fwrite(english.data(), 1, english.size(), out);
    return;
  }
  write_for_terminal(out, charset, terminal_words(english, charset));
}

// Writes one of the two messages. A terminal gets them in its character
// set: UTF-8, the code page 932 bytes, or on any other the bytes 0x80 and
// up as '?' (the write-failed message holds 0x8D and 0x9E, which are 8-bit
// controls there). A file or a pipe gets the UTF-8 form with `unicode`,
// else the code page 932 bytes.
void write_japanese_message(std::FILE* err, bool unicode, std::string_view cp932,
                            std::string_view utf8) {
  const TerminalCharset charset = terminal_charset(err);
  if (charset == TerminalCharset::kOther) {
    // Both end in a newline, which the terminal is to get as one.
    char masked[64];
    static_assert(kCannotOpenMessage.size() <= sizeof masked &&
                  kWriteFailedMessage.size() <= sizeof masked);
    const std::string_view line = cp932.substr(0, cp932.size() - 1);
    std::size_t length =
        terminal_text(line, TextForm::kCodePage932, charset, masked, sizeof masked);
    masked[length++] = '\n';
    write_message(err, {masked, length});
  } else if (charset == TerminalCharset::kUtf8 || (charset == TerminalCharset::kNone && unicode)) {
    write_text(err, true, utf8);
  } else {
    write_message(err, cp932);
  }
}

}  // namespace

std::size_t format_listing_line(const ArchiveEntry& entry, std::string_view shown,
                                std::size_t name_columns, char (&line)[kListingLineCapacity]) {
  std::size_t length = shown.substr(0, kMaxShownNameLength).copy(line, kMaxShownNameLength);
  const std::size_t padding = name_columns < kNameColumnWidth ? kNameColumnWidth - name_columns : 0;
  std::memset(line + length, ' ', padding);
  length += padding;
  const int tail = std::snprintf(line + length, sizeof line - length, " start=%8x size=%8x\n",
                                 static_cast<unsigned>(entry.start),
                                 static_cast<unsigned>(static_cast<std::uint32_t>(entry.size)));
  return tail > 0 ? length + static_cast<std::size_t>(tail) : length;
}

void write_message(std::FILE* stream, std::string_view message) {
  flush_listing_before(stream);
  std::fwrite(message.data(), 1, message.size(), stream);
}

void report_no_checksum(std::FILE* err) {
  const std::string_view library = digest_library_not_loaded();
  if (library.empty()) {
    write_message(err, kNoHashMessage);
    return;
  }
  write_message(err, kNoCryptoLibraryText);
  write_message(err, library);
  write_message(err, "\n");
}

void write_text(std::FILE* stream, bool unicode, std::string_view text) {
  if (unicode) {
    flush_listing_before(stream);
    write_utf8(stream, text);
  } else {
    write_message(stream, text);
  }
}

void write_listing_line(const Console& console, const ShownEntry& shown) {
  const ArchiveEntry& entry = shown.entry;
  const TerminalCharset charset =
      console.out_is_terminal ? terminal_charset(console.out) : TerminalCharset::kNone;
  char line[kListingLineCapacity];
  if (charset == TerminalCharset::kNone) {
    // Padded by the entry's own bytes, with --unicode too: what a file or a
    // pipe gets stays the same bytes on every system, for callers to compare.
    const std::size_t length =
        format_listing_line(entry, shown_name_text(shown.shown), entry.name_length, line);
    write_text(console.out, shown.decoded, {line, length});
    return;
  }
  // A terminal gets the stored name in its own character set, with or
  // without --unicode (which decodes it for a UTF-8 terminal alike), padded
  // by the columns it draws the name in: on UTF-8 the characters' widths,
  // since a decoded Greek letter or arrow of two bytes takes one column.
  char name[kMaxShownNameLength];
  static_assert(terminal_text_capacity(kMaxNameLength) <= sizeof name);
  const std::size_t name_length =
      terminal_text(entry_name(entry), TextForm::kCodePage932, charset, name, sizeof name);
  const std::string_view name_text(name, name_length);
  const std::size_t length =
      format_listing_line(entry, name_text, terminal_text_columns(name_text, charset), line);
  write_for_terminal(console.out, charset, {line, length});
}

void write_checksum_line(const Console& console, const ShownEntry& shown, std::string_view hex) {
  const TerminalCharset charset =
      console.out_is_terminal ? terminal_charset(console.out) : TerminalCharset::kNone;
  char name[kMaxShownNameLength];
  std::string_view name_text = shown_name_text(shown.shown);
  if (charset != TerminalCharset::kNone) {
    const std::size_t length =
        terminal_text(entry_name(shown.entry), TextForm::kCodePage932, charset, name, sizeof name);
    name_text = {name, length};
  }
  // Each byte of the name may take two; the digits, the spaces, the mark
  // and the newline a few more.
  char line[2 * kMaxDigestSize + 8 + 2 * kMaxShownNameLength];
  std::size_t at = 0;
  const bool escaped = name_text.find_first_of("\\\n\r") != std::string_view::npos;
  if (escaped) line[at++] = '\\';
  at += hex.copy(line + at, 2 * kMaxDigestSize);
  line[at++] = ' ';
  line[at++] = ' ';
  for (const char c : name_text) {
    if (c == '\\' || c == '\n' || c == '\r') {
      line[at++] = '\\';
      line[at++] = c == '\\' ? '\\' : c == '\n' ? 'n' : 'r';
    } else {
      line[at++] = c;
    }
  }
  line[at++] = '\n';
  if (charset != TerminalCharset::kNone) {
    write_for_terminal(console.out, charset, {line, at});
  } else {
    write_text(console.out, shown.decoded, {line, at});
  }
}

void write_compare_line(const Console& console, std::string_view name, bool utf8,
                        std::string_view what) {
  const TerminalCharset charset =
      console.out_is_terminal ? terminal_charset(console.out) : TerminalCharset::kNone;
  char line[terminal_text_capacity(kMaxQuotedLength) + 32];
  const std::string_view quoted = name.substr(0, kMaxQuotedLength);
  std::size_t at = 0;
  if (charset == TerminalCharset::kNone) {
    at = quoted.copy(line, kMaxQuotedLength);
  } else {
    at = terminal_text(quoted, utf8 ? TextForm::kUtf8 : TextForm::kCodePage932, charset, line,
                       terminal_text_capacity(kMaxQuotedLength));
  }
  line[at++] = ':';
  line[at++] = ' ';
  at += what.copy(line + at, 24);
  line[at++] = '\n';
  if (charset == TerminalCharset::kNone) {
    write_text(console.out, utf8, {line, at});
  } else {
    write_for_terminal(console.out, charset, {line, at});
  }
}

void write_archive_heading(const Console& console, std::string_view path, bool unicode) {
  const TerminalCharset charset =
      console.out_is_terminal ? terminal_charset(console.out) : TerminalCharset::kNone;
  if (charset != TerminalCharset::kNone) {
    // A command-line word, shown as write_usage shows the program's name.
    static char shown[terminal_text_capacity(kMaxQuotedLength)];
    const std::size_t length = terminal_text(path.substr(0, kMaxQuotedLength), TextForm::kArgument,
                                             charset, shown, sizeof shown);
    write_for_terminal(console.out, charset, "==> ");
    write_for_terminal(console.out, charset, {shown, length});
    write_for_terminal(console.out, charset, " <==\n");
    return;
  }
  // The path's bytes, or with --unicode its UTF-8 form like the rest of the
  // listing (its bytes where it does not convert or fit).
  static char text[3 * kMaxQuotedLength];
  std::size_t length = 0;
  const bool utf8 = unicode && argument_to_utf8(path, text, sizeof text, &length);
  write_text(console.out, utf8, "==> ");
  write_text(console.out, utf8,
             utf8 ? std::string_view(text, length) : argument_bytes(path, text, sizeof text));
  write_text(console.out, utf8, " <==\n");
}

namespace {

// After a Japanese message on a terminal, the line in English that names
// what failed and why: the message alone tells neither, and a terminal that
// is not UTF-8 shows it as '?'. A file or a pipe keeps the message's own
// bytes alone.
void write_failure_line(std::FILE* err, bool unicode, Subject subject, std::string_view name,
                        const Failure& failure) {
  if (terminal_charset(err) == TerminalCharset::kNone) return;
  if (subject == Subject::kPath) {
    write_path_line(err, name, failure.what, failure.error);
  } else {
    write_name_line(err, unicode, name, failure.what, failure.error);
  }
}

}  // namespace

void write_cannot_open(std::FILE* err, bool unicode, Subject subject, std::string_view name,
                       const Failure& failure) {
  write_japanese_message(err, unicode, kCannotOpenMessage, kCannotOpenMessageUtf8);
  write_failure_line(err, unicode, subject, name, failure);
}

void write_write_failed(std::FILE* err, bool unicode, Subject subject, std::string_view name,
                        const Failure& failure) {
  write_japanese_message(err, unicode, kWriteFailedMessage, kWriteFailedMessageUtf8);
  write_failure_line(err, unicode, subject, name, failure);
}

void write_not_kept(std::FILE* err, bool unicode, std::string_view name, const Failure& failure) {
  write_failure_line(err, unicode, Subject::kEntry, name, failure);
}

void write_usage(std::FILE* err, std::string_view program) {
  if (program.empty()) program = kDefaultProgramName;
  flush_listing_before(err);
  const TerminalCharset charset = terminal_charset(err);
  write_for_terminal(err, charset, terminal_words("Usage: ", charset));
  if (charset == TerminalCharset::kNone) {
    std::fwrite(program.data(), 1, program.size(), err);  // the name as typed
  } else {
    static char shown[terminal_text_capacity(kMaxQuotedLength)];
    const std::size_t length = terminal_text(program.substr(0, kMaxQuotedLength),
                                             TextForm::kArgument, charset, shown, sizeof shown);
    write_for_terminal(err, charset, {shown, length});
  }
  write_for_terminal(err, charset, terminal_words(" file ", charset));
  std::fputs("\n", err);
}

namespace {

// Room for a line about a name, a pattern or a path: the quoted text (each
// byte of code page 932 decoded to three bytes of UTF-8 at most), the
// longest text after it and a system's reason.
constexpr std::size_t kNameLineCapacity = 3 * kMaxQuotedLength + 512;

// Appends `text` to the line of `*length` bytes, as much as fits.
void append(char (&line)[kNameLineCapacity], std::size_t* length, std::string_view text) {
  *length +=
      text.substr(0, kNameLineCapacity - 1 - *length).copy(line + *length, kNameLineCapacity);
}

}  // namespace

void write_quoted_line(std::FILE* err, std::string_view program, TextForm form, bool unicode,
                       std::string_view name, std::string_view what, int error) {
  const TerminalCharset charset = terminal_charset(err);
  // Outside the stack, with room for a whole path: lines are written one
  // at a time.
  static char shown[terminal_text_capacity(kMaxQuotedLength)];
  name = name.substr(0, kMaxQuotedLength);
  if (charset != TerminalCharset::kNone) {
    what = terminal_words(what, charset);
    name = {shown, terminal_text(name, form, charset, shown, sizeof shown)};
  } else if (form == TextForm::kArgument && !unicode) {
    name = argument_bytes(name, shown, sizeof shown);
  }
  const bool utf8 =
      charset == TerminalCharset::kUtf8 || (charset == TerminalCharset::kNone && unicode);
  static char line[kNameLineCapacity];
  std::size_t length = 0;
  append(line, &length, program);
  append(line, &length, ": \"");
  const std::size_t name_start = length;
  append(line, &length, name);
  // A file or a pipe gets the name's bytes but for its controls: these
  // lines are for people.
  for (std::size_t i = name_start; i < length; ++i) {
    if (is_control_byte(static_cast<unsigned char>(line[i]))) line[i] = '?';
  }
  append(line, &length, "\": ");
  append(line, &length, what);
  if (error != kNoReason) {
    length +=
        system_error_text(error, encoding_of(utf8), line + length, kNameLineCapacity - 1 - length);
  }
  line[length++] = '\n';
  write_text(err, utf8, {line, length});
}

void write_name_line(std::FILE* err, bool unicode, std::string_view name, std::string_view what,
                     int error) {
  const TextForm form = unicode ? TextForm::kUtf8 : TextForm::kCodePage932;
  write_quoted_line(err, kProgramName, form, unicode, name, what, error);
}

void write_path_line(std::FILE* err, std::string_view path, std::string_view what, int error) {
  write_quoted_line(err, kProgramName, TextForm::kArgument, false, path, what, error);
}

void write_option_outside(std::FILE* err, const Options& options, RunAction action) {
  // Room for every option's name, each at most as long as the longest long
  // name with its dashes.
  char names[512] = "";
  char line[sizeof names + 64];
  int length = 0;
  const std::string_view own = action_option(action);
  if (action == RunAction::kCreate) {
    options_outside(kCreateForm, names, sizeof names);
    length = std::snprintf(line, sizeof line, "parex: -c cannot be combined with %s\n", names);
  } else if (!own.empty()) {
    option_outside(options, form_of(action), names, sizeof names);
    length = std::snprintf(line, sizeof line, "parex: %s cannot be combined with %.*s\n", names,
                           static_cast<int>(own.size()), own.data());
  } else {
    option_outside(options, form_of(action), names, sizeof names);
    length = std::snprintf(line, sizeof line, "parex: %s needs -c\n", names);
  }
  if (length > 0)
    write_message(err, {line, std::min(static_cast<std::size_t>(length), sizeof line - 1)});
}

std::string_view no_exact_form_text(std::FILE* err, TextCodePage page) {
  if (page == TextCodePage::kCp932) return kNoExactCp932FormText;
  static char text[128];
  const std::string_view name = text_code_page_name(page);
  const int length =
      std::snprintf(text, sizeof text, user_format(err, "its name has no exact %.*s form"),
                    static_cast<int>(name.size()), name.data());
  return {text, std::min(static_cast<std::size_t>(std::max(length, 0)), sizeof text - 1)};
}

int report_command_line(const ParseResult& parsed, std::string_view program,
                        const Console& console) {
  const ParseStatus status = parsed.status;
  if (status == ParseStatus::kHelp) {
    write_help(console.out, write_help_words);
    return kExitSuccess;
  }
  if (status == ParseStatus::kVersion) {
    const std::string_view version = parex_version();
    std::fprintf(console.out, "parex %.*s\n", static_cast<int>(version.size()), version.data());
    return kExitSuccess;
  }
  flush_listing_before(console.err);
  if (status == ParseStatus::kUnknownEncoding) {
    // The name as typed, then every name that --encoding takes.
    char what[128] = "unknown encoding; known:";
    std::size_t length = std::strlen(what);
    for (std::size_t i = 0; i < kTextCodePageCount; ++i) {
      const std::string_view name = text_code_page_name(static_cast<TextCodePage>(i));
      length += static_cast<std::size_t>(std::snprintf(what + length, sizeof what - length,
                                                       "%s %.*s", i == 0 ? "" : ",",
                                                       static_cast<int>(name.size()), name.data()));
    }
    write_path_line(console.err, parsed.bad_option, what);
    write_usage(console.err, program);
    return kExitOpenFailure;
  }
  const bool unknown = status == ParseStatus::kUnknownOption;
  const char* after = unknown                                   ? ""
                      : status == ParseStatus::kMissingValue    ? " needs a value"
                      : status == ParseStatus::kTooManyPatterns ? kTooManyPatternsText
                      : status == ParseStatus::kBadCount        ? kBadCountText
                                                                : " takes no value";
  std::fprintf(console.err, "parex: %s%s", unknown ? "unknown option " : "option ",
               parsed.bad_option_is_long ? "--" : "-");
  // The option as typed, so a file or a pipe gets its bytes; a terminal
  // gets it in its character set, controls masked.
  std::string_view option = parsed.bad_option;
  const TerminalCharset charset = terminal_charset(console.err);
  static char shown[terminal_text_capacity(kMaxQuotedLength)];
  if (charset != TerminalCharset::kNone) {
    option = {shown, terminal_text(option.substr(0, kMaxQuotedLength), TextForm::kArgument, charset,
                                   shown, sizeof shown)};
  }
  write_for_terminal(console.err, charset, option);
  std::fprintf(console.err, "%s\n", after);
  write_usage(console.err, program);
  return kExitOpenFailure;
}

}  // namespace parex

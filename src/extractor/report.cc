#include "extractor/report.h"

#include <cstring>

#include "platform/platform.h"

namespace parex {

namespace {

// What follows the option's name when it was given more often than a
// selection holds patterns.
constexpr const char* kTooManyPatternsText = " is given more than 256 times; at most 256 are taken";
static_assert(kMaxPatterns == 256);

// Width of the listing's name column, in bytes of the entry's name.
constexpr std::size_t kNameColumnWidth = 14;

bool is_control_byte(unsigned char byte) { return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F; }

// Copies `name` to `to`, with each control byte as '?' when `mask_controls`;
// returns the bytes copied.
std::size_t copy_name(std::string_view name, bool mask_controls, char* to) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool masked = mask_controls && is_control_byte(static_cast<unsigned char>(name[i]));
    to[i] = masked ? '?' : name[i];
  }
  return name.size();
}

// Before anything goes to standard error, what the listing holds goes out,
// so where both streams meet (a log, a terminal, "2>&1") the failing entry's
// line comes before its message. Only the moment changes, not the bytes.
void flush_listing_before(std::FILE* stream) {
  if (stream != stdout) std::fflush(stdout);
}

// True if names written to `stream` show decoded from code page 932 even
// without --unicode: a terminal that shows UTF-8 text would turn their bytes
// into something else. A display rule only: files and pipes get the bytes.
bool decodes_for_display(std::FILE* stream) {
  return is_unicode_terminal(stream) && cp932_conversion_available();
}

// Writes one of the two messages: in UTF-8 with `unicode` or where the
// stream shows UTF-8, else as code page 932 bytes.
void write_japanese_message(std::FILE* err, bool unicode, std::string_view cp932,
                            std::string_view utf8) {
  if (unicode || decodes_for_display(err)) {
    write_text(err, true, utf8);
  } else {
    write_message(err, cp932);
  }
}

}  // namespace

std::size_t format_listing_line(const ArchiveEntry& entry, std::string_view shown,
                                bool mask_controls, char (&line)[kListingLineCapacity]) {
  std::size_t length = copy_name(shown.substr(0, kMaxShownNameLength), mask_controls, line);
  // Padded by the entry's own bytes: one column for each code page 932 byte.
  const std::size_t padding =
      entry.name_length < kNameColumnWidth ? kNameColumnWidth - entry.name_length : 0;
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

void write_text(std::FILE* stream, bool unicode, std::string_view text) {
  if (unicode) {
    flush_listing_before(stream);
    write_utf8(stream, text);
  } else {
    write_message(stream, text);
  }
}

void write_listing_line(const Console& console, const ArchiveEntry& entry, const ShownName& shown,
                        bool unicode) {
  ShownName decoded;
  std::string_view name = shown_name_text(shown);
  const bool decode = !unicode && console.out_is_terminal && decodes_for_display(console.out);
  if (decode) {
    decode_cp932_name(entry_name(entry), &decoded);
    name = shown_name_text(decoded);
  }
  char line[kListingLineCapacity];
  const std::size_t length = format_listing_line(entry, name, console.out_is_terminal, line);
  write_text(console.out, unicode || decode, {line, length});
}

void write_cannot_open(std::FILE* err, bool unicode) {
  write_japanese_message(err, unicode, kCannotOpenMessage, kCannotOpenMessageUtf8);
}

void write_write_failed(std::FILE* err, bool unicode) {
  write_japanese_message(err, unicode, kWriteFailedMessage, kWriteFailedMessageUtf8);
}

void write_usage(std::FILE* err, std::string_view program) {
  if (program.empty()) program = kDefaultProgramName;
  flush_listing_before(err);
  std::fputs("Usage: ", err);
  std::fwrite(program.data(), 1, program.size(), err);
  std::fputs(" file \n", err);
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

void write_name_line(std::FILE* err, bool unicode, std::string_view name, std::string_view what,
                     int error) {
  // Outside the stack, with room for a whole path: lines are written one
  // at a time.
  static char decoded[3 * kMaxQuotedLength];
  name = name.substr(0, kMaxQuotedLength);
  const bool decode = !unicode && decodes_for_display(err);
  if (decode) name = {decoded, decode_cp932_text(name, decoded, sizeof decoded)};
  static char line[kNameLineCapacity];
  std::size_t length = 0;
  append(line, &length, "parex: \"");
  const std::size_t name_start = length;
  append(line, &length, name);
  for (std::size_t i = name_start; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == 0x00 || is_control_byte(byte)) line[i] = '?';
  }
  append(line, &length, "\": ");
  append(line, &length, what);
  if (error != kNoReason) {
    const NameEncoding encoding = unicode ? NameEncoding::kUtf8 : NameEncoding::kSystem;
    length += system_error_text(error, encoding, line + length, kNameLineCapacity - 1 - length);
  }
  line[length++] = '\n';
  write_text(err, unicode || decode, {line, length});
}

int report_command_line(ParseStatus status, const Options& options, std::string_view program,
                        const Console& console) {
  if (status == ParseStatus::kHelp) {
    write_help(console.out);
    return kExitSuccess;
  }
  if (status == ParseStatus::kVersion) {
    const std::string_view version = parex_version();
    std::fprintf(console.out, "parex %.*s\n", static_cast<int>(version.size()), version.data());
    return kExitSuccess;
  }
  flush_listing_before(console.err);
  const bool unknown = status == ParseStatus::kUnknownOption;
  const char* after = unknown                                   ? ""
                      : status == ParseStatus::kMissingValue    ? " needs a value"
                      : status == ParseStatus::kTooManyPatterns ? kTooManyPatternsText
                                                                : " takes no value";
  std::fprintf(console.err, "parex: %s%s%.*s%s\n", unknown ? "unknown option " : "option ",
               options.bad_option_is_long ? "--" : "-", static_cast<int>(options.bad_option.size()),
               options.bad_option.data(), after);
  write_usage(console.err, program);
  return kExitOpenFailure;
}

}  // namespace parex

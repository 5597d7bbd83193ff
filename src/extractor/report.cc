#include "extractor/report.h"

#include <cstring>

#include "platform/platform.h"

namespace parex {

namespace {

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
  std::fwrite(message.data(), 1, message.size(), stream);
}

void write_text(std::FILE* stream, bool unicode, std::string_view text) {
  if (unicode) {
    write_utf8(stream, text);
  } else {
    write_message(stream, text);
  }
}

void write_listing_line(const Console& console, const ArchiveEntry& entry, const ShownName& shown,
                        bool unicode) {
  char line[kListingLineCapacity];
  const std::size_t length =
      format_listing_line(entry, shown_name_text(shown), console.out_is_terminal, line);
  write_text(console.out, unicode, {line, length});
}

void write_cannot_open(std::FILE* err, bool unicode) {
  write_text(err, unicode, unicode ? kCannotOpenMessageUtf8 : kCannotOpenMessage);
}

void write_write_failed(std::FILE* err, bool unicode) {
  write_text(err, unicode, unicode ? kWriteFailedMessageUtf8 : kWriteFailedMessage);
}

void write_usage(std::FILE* err, std::string_view program) {
  if (program.empty()) program = kDefaultProgramName;
  std::fputs("Usage: ", err);
  std::fwrite(program.data(), 1, program.size(), err);
  std::fputs(" file \n", err);
}

namespace {

// Room for a line about a path: the path, the longest text and a system's reason.
constexpr std::size_t kNameLineCapacity = kTemporaryPathCapacity + 512;

// Appends `text` to the line of `*length` bytes, as much as fits.
void append(char (&line)[kNameLineCapacity], std::size_t* length, std::string_view text) {
  *length +=
      text.substr(0, kNameLineCapacity - 1 - *length).copy(line + *length, kNameLineCapacity);
}

}  // namespace

void write_name_line(std::FILE* err, bool unicode, std::string_view name, std::string_view what,
                     int error) {
  char line[kNameLineCapacity];
  std::size_t length = 0;
  append(line, &length, "parex: \"");
  const std::size_t name_start = length;
  append(line, &length, name.substr(0, kTemporaryPathCapacity));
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
  write_text(err, unicode, {line, length});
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
  const bool unknown = status == ParseStatus::kUnknownOption;
  const char* after = unknown                                ? ""
                      : status == ParseStatus::kMissingValue ? " needs a value"
                                                             : " takes no value";
  std::fprintf(console.err, "parex: %s%s%.*s%s\n", unknown ? "unknown option " : "option ",
               options.bad_option_is_long ? "--" : "-", static_cast<int>(options.bad_option.size()),
               options.bad_option.data(), after);
  write_usage(console.err, program);
  return kExitOpenFailure;
}

}  // namespace parex

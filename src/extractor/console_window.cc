#include "extractor/console_window.h"

#include "extractor/report.h"

namespace parex {

namespace {

constexpr std::string_view kFolderLineStart = "parex: the files are in \"";
constexpr std::string_view kFolderLineEnd = "\"\n";

bool is_control(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F;
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u; }

// The longest start of `text` within `limit` bytes that ends at a
// character's end.
std::string_view cut_to(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t length = limit;
  while (length > 0 && is_continuation(text[length])) --length;
  return text.substr(0, length);
}

}  // namespace

bool waits_before_closing(const ConsoleFacts& facts) {
  return facts.attached_processes == 1 && facts.has_window && facts.input_is_console &&
         facts.output_is_console;
}

UnpackedFolder unpacked_folder(RunAction action, const char* directory, int status) {
  if (action != RunAction::kUnpack || status != kExitSuccess) return {false, nullptr};
  return {true, directory};
}

std::size_t format_closing_text(std::string_view folder, char (&text)[kClosingTextCapacity]) {
  std::size_t length = 0;
  const auto append = [&](std::string_view part) {
    length += part.copy(text + length, part.size());
  };
  if (!folder.empty()) {
    append(kFolderLineStart);
    // The folder was named on the command line: a control character in it
    // shows as '?', so it cannot drive the console.
    for (const char byte : cut_to(folder, kMaxShownFolderLength)) {
      text[length++] = is_control(byte) ? '?' : byte;
    }
    append(kFolderLineEnd);
  }
  append(kPressKeyLine);
  text[length] = '\0';
  return length;
}

}  // namespace parex

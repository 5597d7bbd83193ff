#include "extractor/listing.h"

#include "extractor/json_listing.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace parex {

namespace {

static_assert(kMaxArchiveFindings + kMaxFindings <= kMaxJsonProblems &&
              kMaxFindingLength <= kMaxJsonProblemLength);

void add_problems(JsonProblems* problems, const Findings& findings) {
  for (std::size_t i = 0; i < findings.count; ++i) {
    problems->items[problems->count++] = finding_text(findings, i);
  }
}

// The archive's path as JSON's UTF-8 text: converted from the command
// line's encoding, or its bytes where it does not convert (the object then
// shows U+FFFD for each byte that is no UTF-8).
std::string_view json_archive_text(std::string_view path) {
  static char text[kMaxJsonArchiveLength];
  std::size_t length = 0;
  if (!argument_to_utf8(path, text, sizeof text, &length)) return path;
  return {text, length};
}

// The JSON object of `entry`, with the findings of the check under `test`
// after `archive_findings` (if any), and the archive's path when `archive`
// is not nullptr. JSON is UTF-8 text, so a console gets it through its
// Unicode output; a terminal of another character set gets it as ASCII, the
// same JSON.
std::size_t write_json_entry(const Console& console, bool test, const ShownEntry& entry,
                             std::uint64_t length, NamesSeen* seen,
                             const Findings* archive_findings, const char* archive,
                             const JsonChecksum* checksum) {
  Findings findings{};
  JsonProblems problems{};
  if (test) {
    if (archive_findings != nullptr) add_problems(&problems, *archive_findings);
    find_problems(entry, length, seen, &findings);
    add_problems(&problems, findings);
  }
  // Outside the stack, with room for an archive's path: objects are
  // written one at a time.
  static char line[kJsonLineCapacity];
  const TerminalCharset charset =
      console.out_is_terminal ? terminal_charset(console.out) : TerminalCharset::kNone;
  const bool ascii_only = charset != TerminalCharset::kNone && charset != TerminalCharset::kUtf8;
  const std::string_view archive_text = archive != nullptr ? json_archive_text(archive) : "";
  const std::size_t size =
      format_json_entry(entry.entry, length, archive ? &archive_text : nullptr,
                        test ? &problems : nullptr, ascii_only, line, checksum, entry.code_page);
  write_utf8(console.out, {line, size});
  return findings.count;
}

}  // namespace

ListingForm listing_form(RunAction action, const Options& options) {
  if (options.quiet || action == RunAction::kToStdout) return ListingForm::kNone;
  return options.json ? ListingForm::kJson : ListingForm::kText;
}

std::size_t list_entry(const Console& console, ListingForm form, bool test, const ShownEntry& entry,
                       std::uint64_t length, NamesSeen* seen, const Findings* archive_findings,
                       const char* archive, const JsonChecksum* checksum) {
  if (form == ListingForm::kJson) {
    return write_json_entry(console, test, entry, length, seen, archive_findings, archive,
                            checksum);
  }
  if (form == ListingForm::kText && checksum != nullptr) {
    write_checksum_line(console, entry, checksum->hex);
  } else if (form == ListingForm::kText) {
    write_listing_line(console, entry);
  }
  return test ? check_entry(entry, length, seen, console.err) : 0;
}

}  // namespace parex

#include "extractor/listing.h"

#include "extractor/json_listing.h"
#include "platform/platform.h"

namespace parex {

namespace {

static_assert(kMaxArchiveFindings + kMaxFindings <= kMaxJsonProblems &&
              kMaxFindingLength <= kMaxJsonProblemLength);

void add_problems(JsonProblems* problems, const Findings& findings) {
  for (std::size_t i = 0; i < findings.count; ++i) {
    problems->items[problems->count++] = finding_text(findings, i);
  }
}

// The JSON object of `entry`, with the findings of the check under `test`
// after `archive_findings` (if any). JSON is UTF-8 text, so a console gets
// it through its Unicode output; a terminal of another character set gets it
// as ASCII, the same JSON.
bool write_json_entry(const Console& console, bool test, const ArchiveEntry& entry,
                      const ShownName& shown, bool unicode, std::uint64_t length, NamesSeen* seen,
                      const Findings* archive_findings) {
  Findings findings{};
  JsonProblems problems{};
  if (test) {
    if (archive_findings != nullptr) add_problems(&problems, *archive_findings);
    find_problems(entry, shown, unicode, length, seen, &findings);
    add_problems(&problems, findings);
  }
  char line[kJsonLineCapacity];
  const TerminalCharset charset =
      console.out_is_terminal ? terminal_charset(console.out) : TerminalCharset::kNone;
  const bool ascii_only = charset != TerminalCharset::kNone && charset != TerminalCharset::kUtf8;
  const std::size_t size =
      format_json_entry(entry, length, test ? &problems : nullptr, ascii_only, line);
  write_utf8(console.out, {line, size});
  return findings.count > 0;
}

}  // namespace

ListingForm listing_form(const Options& options) {
  const bool unpacks_to_stdout = options.to_stdout && !options.list_only && !options.test;
  if (options.quiet || unpacks_to_stdout) return ListingForm::kNone;
  return options.json ? ListingForm::kJson : ListingForm::kText;
}

bool list_entry(const Console& console, ListingForm form, bool test, const ArchiveEntry& entry,
                const ShownName& shown, bool unicode, std::uint64_t length, NamesSeen* seen,
                const Findings* archive_findings) {
  if (form == ListingForm::kJson) {
    return write_json_entry(console, test, entry, shown, unicode, length, seen, archive_findings);
  }
  if (form == ListingForm::kText) write_listing_line(console, entry, shown, unicode);
  return test && check_entry(entry, shown, unicode, length, seen, console.err);
}

}  // namespace parex

#include "extractor/check.h"

#include <algorithm>

#include "extractor/names.h"
#include "extractor/report.h"
#include "platform/platform.h"

namespace parex {

namespace {

bool repeats_earlier(const NamesSeen& seen, std::string_view name, NameEncoding encoding) {
  for (std::size_t i = 0; i < seen.count; ++i) {
    if (same_file_name(shown_name_text(seen.names[i]), name, encoding)) return true;
  }
  return false;
}

void add_finding(Findings* findings, std::string_view text) {
  if (findings->count == kMaxFindings) return;
  const std::size_t length = text.copy(findings->texts[findings->count], kMaxFindingLength);
  findings->lengths[findings->count++] = length;
}

}  // namespace

void find_problems(const ArchiveEntry& entry, const ShownName& shown, bool unicode,
                   std::uint64_t length, NamesSeen* seen, Findings* findings) {
  const std::string_view name = shown_name_text(shown);
  findings->count = 0;
  if (!is_creatable_name(entry, name, unicode)) {
    add_finding(findings, "not a plain file name; unpacking would refuse it");
  } else if (repeats_earlier(*seen, name, unicode ? NameEncoding::kUtf8 : NameEncoding::kSystem)) {
    add_finding(findings, "repeats an earlier name; unpacking would replace its file");
  } else if (seen->count < kMaxEntries) {
    seen->names[seen->count++] = shown;
  }
  if (entry.size < 0) {
    add_finding(findings, "its size reads as negative; unpacking would create it empty");
  }
  const std::uint64_t outside = bytes_past_end(entry, length);
  if (outside > 0) {
    char what[kMaxFindingLength];
    const int written =
        std::snprintf(what, sizeof what,
                      "%llu of its %d bytes lie past the end of the archive;"
                      " unpacking would write them as 0xFF",
                      static_cast<unsigned long long>(outside), static_cast<int>(entry.size));
    if (written > 0) {
      add_finding(findings, {what, std::min(static_cast<std::size_t>(written), sizeof what - 1)});
    }
  }
}

void find_archive_problems(const ArchiveStart& start, Findings* findings) {
  findings->count = 0;
  if (!writes_more_than_it_holds(start)) return;
  // In tenths, rounded up, so a refused archive never reads as "1.0 times".
  // At most 255 entries of less than 2^31 bytes: ten times that fits.
  const std::uint64_t length = std::max<std::uint64_t>(start.length, 1);
  const std::uint64_t tenths = (bytes_unpacking_writes(start) * 10 + length - 1) / length;
  char what[kMaxFindingLength];
  const int written = std::snprintf(what, sizeof what,
                                    "entries add up to %llu.%llu times the archive's length;"
                                    " unpacking would refuse the archive without --force",
                                    static_cast<unsigned long long>(tenths / 10),
                                    static_cast<unsigned long long>(tenths % 10));
  if (written > 0) {
    add_finding(findings, {what, std::min(static_cast<std::size_t>(written), sizeof what - 1)});
  }
}

void write_findings(std::FILE* err, bool unicode, std::string_view name, const Findings& findings) {
  for (std::size_t i = 0; i < findings.count; ++i) {
    write_name_line(err, unicode, name, finding_text(findings, i));
  }
}

bool check_entry(const ArchiveEntry& entry, const ShownName& shown, bool unicode,
                 std::uint64_t length, NamesSeen* seen, std::FILE* err) {
  Findings findings;
  find_problems(entry, shown, unicode, length, seen, &findings);
  write_findings(err, unicode, shown_name_text(shown), findings);
  return findings.count > 0;
}

}  // namespace parex

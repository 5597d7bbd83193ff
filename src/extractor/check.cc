#include "extractor/check.h"

#include <algorithm>
#include <cstdio>

#include "extractor/report.h"

namespace parex {

void write_findings(std::FILE* err, bool unicode, std::string_view name, const Findings& findings) {
  for (std::size_t i = 0; i < findings.count; ++i) {
    // Composed again from its words, in the words of the user who reads
    // `err`: on a file or a pipe that is the English text itself.
    const FindingWords& words = findings.words[i];
    char what[kUsersFindingCapacity];
    const std::size_t length =
        word_finding(words, user_format(err, words.format), what, sizeof what);
    write_name_line(err, unicode, name, {what, length});
  }
}

std::size_t check_entry(const ShownEntry& entry, std::uint64_t length, NamesSeen* seen,
                        std::FILE* err) {
  Findings findings;
  find_problems(entry, length, seen, &findings);
  write_findings(err, entry.decoded, shown_name_text(entry.shown), findings);
  return findings.count;
}

void write_verdict(std::FILE* err, std::string_view path, const TestTally& tally) {
  // At most 255 entries and a few findings each: the text stays short, in
  // Japanese too (three bytes a character).
  char what[192];
  // Each form whole, as the catalogue translates it (user_format).
  const bool one = tally.entries == 1;
  int written = 0;
  if (tally.checked != tally.entries) {
    written = std::snprintf(what, sizeof what,
                            user_format(err, one ? "%zu of %zu entry" : "%zu of %zu entries"),
                            tally.checked, tally.entries);
  } else {
    written = std::snprintf(what, sizeof what, user_format(err, one ? "%zu entry" : "%zu entries"),
                            tally.entries);
  }
  if (written <= 0) return;
  std::size_t length = std::min(static_cast<std::size_t>(written), sizeof what - 1);
  if (tally.findings == 0) {
    written =
        std::snprintf(what + length, sizeof what - length, "%s", user_format(err, ", no problems"));
  } else {
    written = std::snprintf(
        what + length, sizeof what - length,
        user_format(err, tally.findings == 1 ? ", %zu problem found" : ", %zu problems found"),
        tally.findings);
  }
  if (written <= 0) return;
  length = std::min(length + static_cast<std::size_t>(written), sizeof what - 1);
  write_path_line(err, path, {what, length});
}

}  // namespace parex

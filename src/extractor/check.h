// What --test reports: for each entry, every way unpacking it would go
// wrong, found without creating or changing anything (the findings
// themselves are findings'), written as lines, and the verdict of a walk.
#ifndef PAREX_EXTRACTOR_CHECK_H_
#define PAREX_EXTRACTOR_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "archive/archive.h"
#include "extractor/findings.h"
#include "extractor/unicode_names.h"

namespace parex {

/// Writes one line on `err` for each of `findings`, as `parex: "NAME": WHAT`
/// (NAME an entry's shown name, or the archive's path).
void write_findings(std::FILE* err, bool unicode, std::string_view name, const Findings& findings);

/// Writes one line on `err` for each finding of find_problems, as
/// `parex: "NAME": WHAT`. Returns how many it wrote.
std::size_t check_entry(const ArchiveEntry& entry, const ShownName& shown, bool unicode,
                        std::uint64_t length, NamesSeen* seen, std::FILE* err);

/// What a --test walk went through, for the verdict that ends it.
struct TestTally {
  std::size_t entries;   ///< entries the directory gave
  std::size_t checked;   ///< of them, the selected ones: listed and checked
  std::size_t findings;  ///< findings told, the archive's own included
};

/// Writes the verdict of a whole --test walk over the archive at `path` on
/// `err`, so a clean pass says so: `parex: "PATH": 4 entries, no problems`
/// or `..., 2 problems found`, with "2 of 4 entries" when a selection left
/// some out.
void write_verdict(std::FILE* err, std::string_view path, const TestTally& tally);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_CHECK_H_

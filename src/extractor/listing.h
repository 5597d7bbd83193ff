// Listing one entry as a run asks: its listing line or JSON object, with
// --test the check of the entry, or nothing at all.
#ifndef PAREX_EXTRACTOR_LISTING_H_
#define PAREX_EXTRACTOR_LISTING_H_

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"
#include "extractor/check.h"
#include "extractor/json_listing.h"
#include "extractor/options.h"
#include "extractor/report.h"
#include "library/unicode_names.h"

namespace parex {

/// What a run writes on standard output for each entry.
enum class ListingForm {
  kNone,  ///< nothing (--quiet, --to-stdout)
  kText,  ///< the listing line
  kJson,  ///< one JSON object (--json)
};

/// The listing that a run of `action` with `options` writes: none with -q
/// or when the entries' bytes go to standard output (-O), else JSON with
/// --json, else the listing line.
ListingForm listing_form(RunAction action, const Options& options);

/// Lists `entry` of an archive of `length` bytes in
/// `form` on `console.out` and, with `test`, checks it (see check_entry):
/// under kJson its findings go into the object's "problems" instead of
/// lines on `console.err`, after those of `archive_findings` when given
/// (what the archive as a whole gave, carried by the first object listed),
/// and `archive`, the archive's path as the command line gives it when it
/// names several, is the object's "archive" (nullptr: the object has none).
/// Returns how many findings the check told of the entry.
/// With `checksum` (--hash), the text form is its checksum line in place of
/// the listing line, and the object carries its key.
std::size_t list_entry(const Console& console, ListingForm form, bool test, const ShownEntry& entry,
                       std::uint64_t length, NamesSeen* seen,
                       const Findings* archive_findings = nullptr, const char* archive = nullptr,
                       const JsonChecksum* checksum = nullptr);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_LISTING_H_

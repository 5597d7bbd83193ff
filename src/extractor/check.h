// What --test reports: for each entry, every way unpacking it would go
// wrong, found without creating or changing anything.
#ifndef PAREX_EXTRACTOR_CHECK_H_
#define PAREX_EXTRACTOR_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "archive/archive.h"
#include "extractor/unicode_names.h"

namespace parex {

/// The names that --test has seen unpacking create so far, to find repeats
/// without allocating: a block gives at most kMaxEntries entries. Start it
/// with a count of 0.
struct NamesSeen {
  ShownName names[kMaxEntries];
  std::size_t count;
};

/// Writes one line on `err` for each thing unpacking would do wrong with
/// `entry`, shown as `shown`, in an archive of `length` bytes: a name it
/// would refuse, a name that repeats one in `seen` (which then remembers the
/// name otherwise), a size that reads as negative (unpacking creates the file
/// empty), bytes past the archive's end. Returns true if it wrote
/// any.
bool check_entry(const ArchiveEntry& entry, const ShownName& shown, bool unicode,
                 std::uint64_t length, NamesSeen* seen, std::FILE* err);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_CHECK_H_

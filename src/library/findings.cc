#include "library/findings.h"

#include <algorithm>
#include <cstdio>

#include "library/names.h"

namespace parex {

namespace {

bool repeats_earlier(const NamesSeen& seen, std::string_view name, bool unicode) {
  for (std::size_t i = 0; i < seen.count; ++i) {
    if (is_same_created_name(shown_name_text(seen.names[i]), name, unicode)) return true;
  }
  return false;
}

void add_finding(Findings* findings, std::string_view text) {
  if (findings->count == kMaxFindings) return;
  const std::size_t length = text.copy(findings->texts[findings->count], kMaxFindingLength);
  findings->lengths[findings->count++] = length;
}

// Adds what snprintf wrote into `what` (kMaxFindingLength bytes), which
// returned `written`.
void add_written(Findings* findings, const char* what, int written) {
  if (written <= 0) return;
  add_finding(findings, {what, std::min(static_cast<std::size_t>(written), kMaxFindingLength - 1)});
}

// What unpacking does with a cut directory: it ends where the scan ends,
// without a word.
constexpr const char* kCutDirectoryTail = "unpacking would take only the entries before the cut";

// A directory that runs past the bytes read: the file is cut short (or no
// archive at all), or its block has no room for the directory's end.
void find_cut_directory(const ArchiveStart& start, Findings* findings) {
  if (!directory_is_cut(start.block, start.block_size)) return;
  char what[kMaxFindingLength];
  // Fewer bytes than a block: the file itself ends inside the directory.
  const int written =
      start.block_size < kDirectoryBlockSize
          ? std::snprintf(what, sizeof what,
                          "the file ends inside its directory, after %zu bytes; %s",
                          start.block_size, kCutDirectoryTail)
          : std::snprintf(what, sizeof what, "its directory runs past its %zu-byte block; %s",
                          kDirectoryBlockSize, kCutDirectoryTail);
  add_written(findings, what, written);
}

// Entries that together would write more bytes than the archive holds.
void find_garbage(const ArchiveStart& start, Findings* findings) {
  if (!writes_more_than_it_holds(start)) return;
  char what[kMaxFindingLength];
  add_finding(findings, {what, word_guard(start, GuardWording::kFinding, what, sizeof what)});
}

}  // namespace

std::size_t word_guard(const ArchiveStart& start, GuardWording wording, char* what,
                       std::size_t capacity) {
  // In tenths, rounded up, so a refused archive never reads as "1.0 times".
  // At most 255 entries of less than 2^31 bytes: ten times that fits.
  const std::uint64_t bytes = bytes_unpacking_writes(start);
  const std::uint64_t length = std::max<std::uint64_t>(start.length, 1);
  const std::uint64_t tenths = (bytes * 10 + length - 1) / length;
  const auto whole = static_cast<unsigned long long>(tenths / 10);
  const auto tenth = static_cast<unsigned long long>(tenths % 10);
  // Unpacking's refusal and the page give the bytes against the length,
  // then each its own end: the page names no command-line option.
  const char* tail = wording == GuardWording::kRefusal
                         ? "nothing is unpacked, --force unpacks it all the same"
                         : "unpacking refuses such an archive";
  const int written =
      wording == GuardWording::kFinding
          ? std::snprintf(what, capacity,
                          "entries add up to %llu.%llu times the archive's length;"
                          " unpacking would refuse the archive without --force",
                          whole, tenth)
          : std::snprintf(what, capacity,
                          "entries add up to %llu.%llu times the archive's length, %llu bytes"
                          " against %llu; %s",
                          whole, tenth, static_cast<unsigned long long>(bytes),
                          static_cast<unsigned long long>(start.length), tail);
  if (written <= 0 || capacity == 0) return 0;
  return std::min(static_cast<std::size_t>(written), capacity - 1);
}

void find_problems(const ShownEntry& shown, std::uint64_t length, NamesSeen* seen,
                   Findings* findings) {
  const ArchiveEntry& entry = shown.entry;
  const std::string_view name = shown_name_text(shown.shown);
  findings->count = 0;
  if (!is_creatable_name(shown)) {
    add_finding(findings, "not a plain file name; unpacking would refuse it");
  } else if (name_reads_as_option(name)) {
    add_finding(findings,
                "begins with \"-\", which a command line would read as an option;"
                " unpacking would refuse it without --force");
    // Not remembered: a name that repeats it begins with '-' as well.
  } else if (repeats_earlier(*seen, name, shown.decoded)) {
    add_finding(findings, "repeats an earlier name; unpacking would replace its file");
  } else if (seen->count < kMaxEntries) {
    seen->names[seen->count++] = shown.shown;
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
    add_written(findings, what, written);
  }
}

void find_archive_problems(const ArchiveStart& start, Findings* findings) {
  findings->count = 0;
  find_cut_directory(start, findings);
  find_garbage(start, findings);
}

}  // namespace parex

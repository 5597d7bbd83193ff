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

// Adds the finding of `words`, its English text composed from its format.
void add_finding(Findings* findings, const FindingWords& words) {
  if (findings->count == kMaxFindings) return;
  const std::size_t i = findings->count++;
  findings->words[i] = words;
  findings->lengths[i] = word_finding(words, words.format, findings->texts[i], kMaxFindingLength);
}

// A directory that runs past the bytes read: the file is cut short (or no
// archive at all), or its block has no room for the directory's end.
// Unpacking ends where the scan ends, without a word.
void find_cut_directory(const ArchiveStart& start, Findings* findings) {
  if (!directory_is_cut(start.block, start.block_size)) return;
  // Fewer bytes than a block: the file itself ends inside the directory.
  if (start.block_size < kDirectoryBlockSize) {
    add_finding(findings, {"the file ends inside its directory, after %llu bytes;"
                           " unpacking would take only the entries before the cut",
                           {start.block_size}});
  } else {
    add_finding(findings, {"its directory runs past its %llu-byte block;"
                           " unpacking would take only the entries before the cut",
                           {kDirectoryBlockSize}});
  }
}

// Entries that together would write more bytes than the archive holds.
void find_garbage(const ArchiveStart& start, Findings* findings) {
  if (!writes_more_than_it_holds(start)) return;
  add_finding(findings, guard_words(start, GuardWording::kFinding));
}

}  // namespace

std::size_t word_finding(const FindingWords& words, const char* format, char* what,
                         std::size_t capacity) {
  // Every figure is handed on, whichever the format takes: printf leaves
  // the ones after its last conversion alone.
  const unsigned long long* figures = words.figures;
  const int written =
      std::snprintf(what, capacity, format, figures[0], figures[1], figures[2], figures[3]);
  static_assert(kMaxFigures == 4);
  if (written <= 0 || capacity == 0) return 0;
  return std::min(static_cast<std::size_t>(written), capacity - 1);
}

FindingWords guard_words(const ArchiveStart& start, GuardWording wording) {
  // In tenths, rounded up, so a refused archive never reads as "1.0 times".
  // At most 255 entries of less than 2^31 bytes: ten times that fits.
  const std::uint64_t bytes = bytes_unpacking_writes(start);
  const std::uint64_t length = std::max<std::uint64_t>(start.length, 1);
  const std::uint64_t tenths = (bytes * 10 + length - 1) / length;
  const unsigned long long whole = tenths / 10;
  const unsigned long long tenth = tenths % 10;
  // Unpacking's refusal and the page give the bytes against the length,
  // then each its own end: the page names no command-line option.
  switch (wording) {
    case GuardWording::kFinding:
      return {
          "entries add up to %llu.%llu times the archive's length;"
          " unpacking would refuse the archive without --force",
          {whole, tenth}};
    case GuardWording::kRefusal:
      return {
          "entries add up to %llu.%llu times the archive's length, %llu bytes against %llu;"
          " nothing is unpacked, --force unpacks it all the same",
          {whole, tenth, bytes, start.length}};
    case GuardWording::kPage:
      break;
  }
  return {
      "entries add up to %llu.%llu times the archive's length, %llu bytes against %llu;"
      " unpacking refuses such an archive",
      {whole, tenth, bytes, start.length}};
}

std::size_t word_guard(const ArchiveStart& start, GuardWording wording, char* what,
                       std::size_t capacity) {
  const FindingWords words = guard_words(start, wording);
  return word_finding(words, words.format, what, capacity);
}

void find_problems(const ShownEntry& shown, std::uint64_t length, NamesSeen* seen,
                   Findings* findings) {
  const ArchiveEntry& entry = shown.entry;
  const std::string_view name = shown_name_text(shown.shown);
  findings->count = 0;
  if (!is_creatable_name(shown)) {
    add_finding(findings, {"not a plain file name; unpacking would refuse it", {}});
  } else if (name_reads_as_option(name)) {
    add_finding(findings, {"begins with \"-\", which a command line would read as an option;"
                           " unpacking would refuse it without --force",
                           {}});
    // Not remembered: a name that repeats it begins with '-' as well.
  } else if (repeats_earlier(*seen, name, shown.decoded)) {
    add_finding(findings, {"repeats an earlier name; unpacking would replace its file", {}});
  } else if (seen->count < kMaxEntries) {
    seen->names[seen->count++] = shown.shown;
  }
  if (entry.size < 0) {
    add_finding(findings, {"its size reads as negative; unpacking would create it empty", {}});
  }
  const std::uint64_t outside = bytes_past_end(entry, length);
  if (outside > 0) {
    add_finding(findings, {"%llu of its %llu bytes lie past the end of the archive;"
                           " unpacking would write them as 0xFF",
                           {outside, static_cast<unsigned long long>(entry.size)}});
  }
}

void find_entry_problems(const ArchiveEntry* entries, std::size_t index, std::uint64_t length,
                         bool unicode, TextCodePage page, Findings* findings) {
  NamesSeen seen;
  seen.count = 0;
  for (std::size_t k = 0; k <= index; ++k) {
    find_problems(show_entry(entries[k], unicode, page), length, &seen, findings);
  }
}

void find_archive_problems(const ArchiveStart& start, Findings* findings) {
  findings->count = 0;
  find_cut_directory(start, findings);
  find_garbage(start, findings);
}

}  // namespace parex

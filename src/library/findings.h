// What --test finds: every way unpacking an entry, or the archive as a
// whole, would go wrong, worded once. Pure: found from the directory, the
// length and the name rules, without creating or changing anything; check
// writes them as lines, the listing puts them into JSON, the page shows them.
#ifndef PAREX_LIBRARY_FINDINGS_H_
#define PAREX_LIBRARY_FINDINGS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/archive.h"
#include "library/archive_start.h"
#include "library/unicode_names.h"

namespace parex {

/// The names that --test has seen unpacking create so far, to find repeats
/// without allocating: a block gives at most kMaxEntries entries. Start it
/// with a count of 0.
struct NamesSeen {
  ShownName names[kMaxEntries];
  std::size_t count;
};

/// Most findings one entry gives: one about its name, and one about its
/// size (negative, or reaching past the end).
inline constexpr std::size_t kMaxFindings = 2;

/// Room for the longest finding's text.
inline constexpr std::size_t kMaxFindingLength = 128;

/// Most figures a finding's words carry (the guard's: the times in whole
/// and tenths, the bytes, the length).
inline constexpr std::size_t kMaxFigures = 4;

/// A finding's words before they are composed: the printf format, which is
/// English and one of po/ja.po's msgids (marked c-format there where it
/// takes figures), and its figures, each a %llu of the format, in its
/// order. A finding without figures is its own format, and holds no '%'.
/// The catalogue's form of the format takes the same figures in the same
/// order, so a reader's language needs no other word of the engine.
struct FindingWords {
  const char* format;
  unsigned long long figures[kMaxFigures];
};

/// What --test found for one entry: each finding's text, without the name
/// it is about and without a newline, composed in English (for pipes,
/// --json and the library), and its words, from which word_finding composes
/// it in the user's language.
struct Findings {
  char texts[kMaxFindings][kMaxFindingLength];
  std::size_t lengths[kMaxFindings];
  FindingWords words[kMaxFindings];
  std::size_t count;
};

/// The text of finding `i` of `findings`.
inline std::string_view finding_text(const Findings& findings, std::size_t i) {
  return {findings.texts[i], findings.lengths[i]};
}

/// Composes `words` with `format`, which is words.format or the catalogue's
/// form of it (the same conversions, in the same order), into `what` (room
/// for `capacity` bytes, 0x00 included); returns its length.
std::size_t word_finding(const FindingWords& words, const char* format, char* what,
                         std::size_t capacity);

/// Finds each thing unpacking would do wrong with `entry` in an archive of
/// `length` bytes: a name it would refuse, one that begins with '-' (refused
/// without --force, see name_reads_as_option), a name that
/// repeats one in `seen` (which then remembers the name otherwise), a size
/// that reads as negative (unpacking creates the file empty), bytes past the
/// archive's end. The one place that words each finding.
void find_problems(const ShownEntry& entry, std::uint64_t length, NamesSeen* seen,
                   Findings* findings);

/// find_problems for entry `index` of `entries` (the scan's, of an archive
/// of `length` bytes), each shown as `unicode` and `page` say, as --test
/// finds it having walked every entry before it: a repeat is of a name one
/// of those left. libparex's parex_findings tells it.
void find_entry_problems(const ArchiveEntry* entries, std::size_t index, std::uint64_t length,
                         bool unicode, TextCodePage page, Findings* findings);

/// Most findings the archive as a whole gives: that its directory is cut,
/// and that its entries together would write more than it holds.
inline constexpr std::size_t kMaxArchiveFindings = 2;
static_assert(kMaxArchiveFindings <= kMaxFindings, "Findings holds the archive's too");

/// Finds what is wrong with the archive as a whole, whose directory and
/// length `start` holds, in this order: a directory that runs past the
/// bytes read (see directory_is_cut), so unpacking silently stops where they
/// end; entries that together would write more bytes than it holds (see
/// writes_more_than_it_holds), told as how many times its length they add up
/// to, which unpacking refuses. Both count every entry, whichever are
/// selected: the guard that refuses the archive does. Words its findings,
/// as find_problems does each entry's.
void find_archive_problems(const ArchiveStart& start, Findings* findings);

/// How word_guard ends the guard's text.
enum class GuardWording {
  kFinding,  ///< what -t tells: unpacking would refuse the archive without --force
  kRefusal,  ///< what unpacking tells as it refuses: the bytes, and that --force unpacks it
  kPage,     ///< what the page tells: the bytes, and that unpacking refuses it; no option named
};

/// Room for the guard's text as word_guard words it, 0x00 included.
inline constexpr std::size_t kGuardTextCapacity = 256;
static_assert(kMaxFindingLength <= kGuardTextCapacity);

/// Room for a finding's or the guard's text in the catalogue's words too
/// (three bytes a Japanese character), 0x00 included.
inline constexpr std::size_t kUsersFindingCapacity = 3 * kGuardTextCapacity;

/// The words of the garbage guard's rule for the archive whose directory
/// and length `start` holds (see writes_more_than_it_holds), the one wording
/// of that rule: how many times its length the entries add up to, then as
/// `wording` says. Composed in the user's language by word_finding, as a
/// finding is (the program's refusal on a terminal).
FindingWords guard_words(const ArchiveStart& start, GuardWording wording);

/// The guard's words (guard_words) composed in English into `what` (room
/// for `capacity` bytes, at most kGuardTextCapacity needed); returns its
/// length.
std::size_t word_guard(const ArchiveStart& start, GuardWording wording, char* what,
                       std::size_t capacity);

}  // namespace parex

#endif  // PAREX_LIBRARY_FINDINGS_H_

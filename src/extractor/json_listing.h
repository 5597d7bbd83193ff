// The listing as JSON Lines (--json): one object for each entry, on a line
// of its own, in place of its listing line.
//
//   {"name": "A.TXT", "name_bytes": "412e545854", "start": 4096, "size": 11, "past_end": 0}
//
// "name" is the name decoded from code page 932 (each byte that begins no
// character is U+FFFD), "name_bytes" the stored bytes in lower-case
// hexadecimal, "start" and "size" the entry's start offset and signed size
// in decimal, "past_end" how many of its bytes lie past the archive's end.
// --compare adds "state" ("same", "differs" or "missing"), and writes an
// object of "name", "name_bytes" and "state": "extra" for each file of the
// folder that no entry names. With --hash=ALG the key ALG follows, the checksum in lowercase
// hexadecimal. With --test a "problems" array of strings follows. A run over several
// archives begins each object with "archive", the archive's path:
//
//   {"archive": "A.PAR", "name": "A.TXT", ...}
//
// Strings are always valid UTF-8: '"' and '\' are escaped by a backslash,
// the control characters U+0000 to U+001F, DEL and U+0080 to U+009F are
// written as \u00XX (lower-case hexadecimal), so no byte that a terminal
// obeys appears raw, and a byte that begins no UTF-8 character becomes
// U+FFFD. Everything else is written as it stands, or, for a terminal that
// does not read UTF-8, as \u escapes: there the bytes of a character such as
// U+FF9B (EF BE 9B) would hold 8-bit controls (0x9B is CSI).
#ifndef PAREX_EXTRACTOR_JSON_LISTING_H_
#define PAREX_EXTRACTOR_JSON_LISTING_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/archive.h"
#include "library/unicode_names.h"

namespace parex {

/// Most problems one object carries.
inline constexpr std::size_t kMaxJsonProblems = 4;
/// Longest problem text, in bytes; a longer one is cut there (a character
/// cut in two then ends in U+FFFD).
inline constexpr std::size_t kMaxJsonProblemLength = 160;

/// What --test found for one entry, each problem a line of text without its
/// newline. The texts belong to the caller.
struct JsonProblems {
  std::string_view items[kMaxJsonProblems];
  std::size_t count;
};

/// A checksum an object carries (--hash): its key, the algorithm's name,
/// and its lowercase hexadecimal digits.
struct JsonChecksum {
  std::string_view key;
  std::string_view hex;
};

/// Longest archive path an object holds, in bytes: longer than any path
/// that opens (4096 bytes on Linux, MAX_PATH characters on Windows); the
/// rest of a longer one is cut.
inline constexpr std::size_t kMaxJsonArchiveLength = 4096;

/// Room for the longest object, its newline and a terminating 0x00: every
/// byte of a string can take six ("\u001b"), and the rest is a few dozen.
inline constexpr std::size_t kJsonLineCapacity =
    256 + 6 * kMaxShownNameLength + kMaxJsonProblems * (4 + 6 * kMaxJsonProblemLength) +
    6 * kMaxJsonArchiveLength;

/// Formats the object for `entry` of an archive of `archive_length` bytes
/// into `line`, ending in a newline and then a 0x00; returns its length
/// without the 0x00. With `archive` (UTF-8 text) the object begins with an
/// "archive" key of that value; with `problems` it ends in a "problems"
/// array of their texts ([] when there are none); with nullptr it has no
/// such key; with `checksum`, its key comes before the problems. With
/// `ascii_only` every character past U+007F is a \u escape. "name" is
/// decoded from `page` (--encoding).
std::size_t format_json_entry(const ArchiveEntry& entry, std::uint64_t archive_length,
                              const std::string_view* archive, const JsonProblems* problems,
                              bool ascii_only, char (&line)[kJsonLineCapacity],
                              const JsonChecksum* checksum = nullptr,
                              TextCodePage page = TextCodePage::kCp932);

/// Formats the object of --compare for a file of the folder that no entry
/// names, `name` its name as the system gives it, into `line` as
/// format_json_entry does: {"name": ..., "name_bytes": ..., "state": "extra"}.
std::size_t format_json_file(std::string_view name, bool ascii_only,
                             char (&line)[kJsonLineCapacity]);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_JSON_LISTING_H_

// The extractor: the command-line run, its messages and listing, and the
// writing of each entry into a file of its own.
#ifndef PAREX_EXTRACTOR_EXTRACTOR_H_
#define PAREX_EXTRACTOR_EXTRACTOR_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "archive/archive.h"
#include "extractor/unicode_names.h"
#include "platform/platform.h"

namespace parex {

/// Exit statuses of a run.
enum ExitStatus : int {
  kExitSuccess = 0,        ///< the directory was walked to its end, every entry written
  kExitOpenFailure = 1,    ///< no archive path, or the archive or an output cannot be opened
  kExitWriteFailure = 2,   ///< writing an entry's data or closing its file failed
  kExitProblemsFound = 3,  ///< --test found an entry to report
};

/// "ファイルがオープンできません.\n" in code page 932: the archive or an output
/// file cannot be opened.
inline constexpr std::string_view kCannotOpenMessage =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";

/// "書き込みに失敗しました.\n" in code page 932: writing an output file failed.
inline constexpr std::string_view kWriteFailedMessage =
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD\x2E\x0A";

/// The cannot-open message in UTF-8, for --unicode.
inline constexpr std::string_view kCannotOpenMessageUtf8 =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\x8C\xE3\x82\xAA\xE3\x83\xBC"
    "\xE3\x83\x97\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93"
    "\x2E\x0A";

/// The write-failed message in UTF-8, for --unicode.
inline constexpr std::string_view kWriteFailedMessageUtf8 =
    "\xE6\x9B\xB8\xE3\x81\x8D\xE8\xBE\xBC\xE3\x81\xBF\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97"
    "\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\x2E\x0A";

/// The name the usage line shows when the system gives no program name.
inline constexpr std::string_view kDefaultProgramName = "parex";

/// The streams a run writes to.
struct Console {
  std::FILE* out;        ///< listing lines
  std::FILE* err;        ///< messages
  bool out_is_terminal;  ///< listing goes to a terminal: control bytes are masked
};

/// Room for the longest listing line, newline and terminating 0x00 included.
inline constexpr std::size_t kListingLineCapacity = kMaxShownNameLength + 48;

/// Formats "%-14s start=%8x size=%8x\n" for `entry` into `line`, showing
/// `shown` in its name's place; returns the line's length. The name column is
/// padded by the entry's own byte count, so a name decoded from code page 932
/// keeps its columns on a terminal; with the entry's bytes the line is always
/// 44 bytes. With `mask_controls`, each name byte 0x01 to 0x1F and 0x7F shows
/// as '?', so an archive cannot drive the user's terminal.
std::size_t format_listing_line(const ArchiveEntry& entry, std::string_view shown,
                                bool mask_controls, char (&line)[kListingLineCapacity]);

/// True if `name` may be created in the current directory: not empty, not "."
/// or "..", no slash or colon anywhere, no backslash that stands as a code
/// page 932 character of its own, and no name the system reserves.
bool is_plain_file_name(std::string_view name);

/// True if unpacking would create `entry` under `shown` (its bytes, or with
/// `unicode` their UTF-8 form): the bytes pass is_plain_file_name; with
/// `unicode`, they pass its code page 932 rules and the decoded name
/// is_plain_unicode_name, which asks the system about the decoded form in
/// place of the bytes (a system that reads bytes in another code page still
/// creates the decoded name as it stands).
bool is_creatable_name(const ArchiveEntry& entry, std::string_view shown, bool unicode);

/// How many of the entry's bytes lie past the end of an archive of `length`
/// bytes (unpacking writes them as 0xFF); 0 for an entry without bytes.
std::uint64_t bytes_past_end(const ArchiveEntry& entry, std::uint64_t length);

/// How entry data reach the output file.
enum class CopyMethod {
  kKernelFirst,  ///< the system copies what it can; blocks in memory do the rest
  kBlocksOnly,   ///< every byte passes through a block in memory
};

/// Writes `size` bytes from byte `start` of `archive` at the current position
/// of `out` (nothing when `size` is 0 or negative); bytes past the archive's
/// end, or that cannot be read, are written as 0xFF. Both methods write the
/// same bytes. Returns false as soon as a write fails; what was written stays.
bool copy_entry_data(File archive, std::uint64_t start, std::int32_t size, File out,
                     CopyMethod method);

/// How entries are unpacked.
struct Unpacking {
  Directory target;  ///< where files are created
  bool no_clobber;   ///< keep whatever exists under an entry's name (--no-clobber)
  bool unicode;      ///< names were decoded into UTF-8, messages are written so (--unicode)
};

/// Writes `entry` from `archive` into a file named `shown` (see
/// shown_name_of) in the target directory. Returns kExitSuccess, or the
/// status that must end the run after writing its message to `err`. An entry
/// kept under --no-clobber gets a line on `err` and kExitSuccess.
int extract_entry(File archive, const ArchiveEntry& entry, const ShownName& shown,
                  const Unpacking& unpacking, std::FILE* err);

/// The whole run for the given command line; returns the exit status.
int run_parex(int argc, const char* const* argv, const Console& console);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_EXTRACTOR_H_

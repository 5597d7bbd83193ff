// What a run reports: its exit statuses, its messages on standard error and
// the listing line on standard output, and the streams they go to.
#ifndef PAREX_EXTRACTOR_REPORT_H_
#define PAREX_EXTRACTOR_REPORT_H_

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "archive/archive.h"
#include "extractor/options.h"
#include "extractor/terminal_text.h"
#include "library/failure.h"
#include "library/unicode_names.h"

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

/// What --unicode writes when the system has no code page 932 converter.
inline constexpr std::string_view kNoConversionMessage =
    "parex: this system cannot convert code page 932 names\n";

/// What -c says without a file to store.
inline constexpr std::string_view kCreateWithoutFilesMessage =
    "parex: -c needs FILE arguments after ARCHIVE, or --like=OLD\n";

/// What -c says when --like comes with FILE arguments.
inline constexpr std::string_view kLikeWithFilesMessage =
    "parex: --like takes no FILE arguments; the files come from OLD's directory\n";

/// What -c says when -d comes without --like.
inline constexpr std::string_view kCreateFolderWithoutLikeMessage =
    "parex: -d with -c needs --like; FILE arguments are paths of their own\n";

/// What an edit says without its operands after ARCHIVE: -u without FILE,
/// --delete without PATTERN, --rename without pairs (or with one name over).
inline constexpr std::string_view kUpdateWithoutFilesMessage =
    "parex: -u needs FILE arguments after ARCHIVE\n";
inline constexpr std::string_view kDeleteWithoutPatternsMessage =
    "parex: --delete needs PATTERN arguments after ARCHIVE\n";
inline constexpr std::string_view kRenameWithoutPairsMessage =
    "parex: --rename needs OLD NEW pairs after ARCHIVE\n";
/// What --compare says with more than one ARCHIVE.
inline constexpr std::string_view kCompareOneArchiveMessage =
    "parex: --compare takes one ARCHIVE\n";
/// What --hash says of an algorithm it does not know.
inline constexpr std::string_view kUnknownHashMessage =
    "parex: --hash takes sha256, sha1, md5 or crc32\n";
/// What --hash says when the system cannot take a checksum; when its
/// crypto library could not be loaded, it goes on with kNoCryptoLibraryText,
/// the library's name and a newline.
inline constexpr std::string_view kNoHashMessage = "parex: this system cannot take that checksum\n";
inline constexpr std::string_view kNoCryptoLibraryText =
    "parex: this system cannot take that checksum: its crypto library could not be loaded: ";
/// What --rename says of an OLD that no entry has, after `parex: "OLD": `.
inline constexpr std::string_view kNoSuchEntryText = "no entry has this name";

/// What -c says of a file it does not store, or of its archive, each after
/// `parex: "PATH": ` (a file to store by its path as given, the archive by
/// its path; see write_name_line). The name refusals and the limits of the
/// layout are pack_rules' words, which the page shows too; the words shared
/// with unpacking's lines are failure.h's (kCannotBeOpenedText and the like).
inline constexpr std::string_view kCannotBeReadText = "cannot be read: ";
inline constexpr std::string_view kShrankText = "became shorter while it was read";
inline constexpr std::string_view kNotRegularText = "not a regular file";
inline constexpr std::string_view kIsTheArchiveText = "is the archive being written";
/// A file at the archive's path that is no archive of this kind (a text
/// file, an image, the operands of -c swapped by mistake), and one that
/// cannot be read to tell, with the system's reason for its %s.
inline constexpr std::string_view kNotAnArchiveText =
    "not an archive of this kind; --force replaces it";
inline constexpr const char* kUnreadableArchiveFormat =
    "cannot be read to tell whether it is an archive (%s); --force replaces it";
inline constexpr std::string_view kCannotCreateTemporaryText =
    "cannot create a temporary file beside it: ";
/// The note for a file that comes back with padding, with its sizes.
inline constexpr const char* kPaddingNoteFormat =
    "%llu bytes stored in %llu; unpacking gives the padding back";

/// What -c says of a FILE argument, -d's folder or its archive's path before
/// it packs: under -U a name with no exact code page 932 form (one line
/// whether it does not convert or converts into bytes that decode to another
/// name: which of the two a character is depends on the converter's tables,
/// which differ between systems), and a path that does not convert into
/// UTF-8; a folder whose files' paths would be too long.
inline constexpr std::string_view kNoExactCp932FormText =
    "its name has no exact code page 932 form";

/// -c -U's line for a name that `page` holds no exact form of:
/// kNoExactCp932FormText, or the same words naming --encoding's code page
/// (in the words of the user who reads `err`, see user_format).
std::string_view no_exact_form_text(std::FILE* err, TextCodePage page);
inline constexpr std::string_view kNotUtf8PathText = "its path does not convert into UTF-8";
/// -c's line for a file whose name the system's code page lacks a character
/// of (Windows): without -U a stored name is the name's bytes in that code page.
inline constexpr std::string_view kNoSystemFormText =
    "its name has no form in the system's code page; -U stores it in code page 932";
inline constexpr std::string_view kFolderPathTooLongText =
    "the path of a file in it would be too long";

/// Writes what a command line says that gives an option its form does not
/// take (see option_outside): with -c, `parex: -c cannot be combined with`
/// and every option that -c does not take (-l, -t, -n, -O, --include,
/// --exclude, as the option table has it); without, `parex: OPTION needs -c`
/// for the option given that only -c takes (--like).
void write_option_outside(std::FILE* err, const Options& options, RunAction action);

/// What follows the archive's path in `parex: "PATH": ...` when standard
/// output is the archive itself: nothing is written.
inline constexpr std::string_view kOutputIsTheArchiveText =
    "standard output is this archive; nothing is written";

/// The name the usage line shows when the system gives no program name.
inline constexpr std::string_view kDefaultProgramName = "parex";

/// The streams a run writes to.
struct Console {
  std::FILE* out;        ///< listing lines
  std::FILE* err;        ///< messages
  bool out_is_terminal;  ///< listing goes to a terminal: names in its character set, masked
};

/// Room for the longest listing line, newline and terminating 0x00 included.
inline constexpr std::size_t kListingLineCapacity = kMaxShownNameLength + 48;

/// Writes the checksum line of `shown` (--hash) on `console.out`: `hex`, two
/// spaces and the name as the listing shows it, as coreutils' sha256sum
/// writes a file's line, so that its -c reads it back: a name that holds a
/// backslash, a newline or a carriage return has them written "\\", "\n"
/// and "\r", and its line begins with a backslash. A terminal gets the name
/// in its character set, controls masked, as the listing line does.
void write_checksum_line(const Console& console, const ShownEntry& shown, std::string_view hex);

/// Writes `NAME: WHAT` on `console.out`, a line of --compare: NAME an
/// entry's name as shown or a file's, UTF-8 with `utf8` (else code page 932
/// or the system's bytes), as they are to a file or a pipe and in the
/// terminal's character set, controls masked, to a terminal.
void write_compare_line(const Console& console, std::string_view name, bool utf8,
                        std::string_view what);

/// Formats "%-14s start=%8x size=%8x\n" for `entry` into `line`, showing
/// `shown` in its name's place; returns the line's length. The name is
/// padded to 14 columns by `name_columns`, the columns it stands for: the
/// entry's own byte count for a file, a pipe and a terminal that is not
/// UTF-8 (with the entry's bytes, or one '?' for each of them, the line is
/// always 44 bytes), its display width on a UTF-8 terminal. A name of 14
/// columns or more gets no padding; the space before "start=" stays.
std::size_t format_listing_line(const ArchiveEntry& entry, std::string_view shown,
                                std::size_t name_columns, char (&line)[kListingLineCapacity]);

/// Writes the bytes of `message` to `stream` as they are.
void write_message(std::FILE* stream, std::string_view message);

/// Tells on `err` that --hash could not take a checksum, and why where the
/// system says: its crypto library could not be loaded.
void report_no_checksum(std::FILE* err);

/// Writes text that holds entry names: its bytes as they are, or with
/// `unicode` UTF-8 text through the system's Unicode output.
void write_text(std::FILE* stream, bool unicode, std::string_view text);

/// Writes the listing line of `entry`, by its shown name, to `console.out`; a
/// terminal gets the entry's name in its character set instead, every
/// control masked (see terminal_text.h), padded by the columns it takes
/// there.
void write_listing_line(const Console& console, const ShownEntry& shown);

/// Writes `==> PATH <==` and a newline to `console.out`, naming the archive
/// whose listing follows in a run over several. `path` is a command-line
/// word: its bytes to a file or a pipe (in UTF-8 with `unicode`), in the
/// character set of a terminal, controls masked, as write_usage quotes the
/// program's name.
void write_archive_heading(const Console& console, std::string_view path, bool unicode);

/// What a failure's line names, and so how the name is read.
enum class Subject {
  kEntry,  ///< an entry's shown name (UTF-8 with --unicode), or "standard output"
  kPath,   ///< a path from the command line, as typed: the archive, or -d's folder
};

/// The name that a failure of standard output (-O) is told under.
inline constexpr std::string_view kStandardOutputName = "standard output";

/// Writes the cannot-open message, in UTF-8 with `unicode`; a terminal gets
/// it in its character set, the bytes 0x80 and up as '?' on one that is
/// neither UTF-8 nor code page 932, and after it one English line that
/// tells what failed and why: `parex: "NAME": WHAT` and the system's text
/// (see write_name_line), NAME being `name` read as `subject` says, WHAT
/// and the error `failure`'s. A file or a pipe gets the message's bytes
/// alone, for callers to compare.
void write_cannot_open(std::FILE* err, bool unicode, Subject subject, std::string_view name,
                       const Failure& failure);

/// Writes the write-failed message, as write_cannot_open does.
void write_write_failed(std::FILE* err, bool unicode, Subject subject, std::string_view name,
                        const Failure& failure);

/// Writes, on a terminal only, `parex: "NAME": WHAT` and the system's text
/// (as write_name_line does, NAME an entry's shown name) for what a file
/// that replaced an existing one could not keep of it, as `failure` tells:
/// the entry is written all the same, so a file or a pipe, which gets no
/// English line after a message either, gets nothing.
void write_not_kept(std::FILE* err, bool unicode, std::string_view name, const Failure& failure);

/// Writes the usage line around `program` (kDefaultProgramName when empty),
/// a command-line word: its bytes to a file or a pipe, in the character set
/// of a terminal, controls masked.
void write_usage(std::FILE* err, std::string_view program);

/// Longest name, pattern or path that a `parex: "NAME": ...` line quotes;
/// the rest of a longer one is left out.
inline constexpr std::size_t kMaxQuotedLength = 1024;

/// Writes `parex: "NAME": WHAT`, then, unless `error` is kNoReason, the
/// system's text for `error` (see last_system_error), and a newline to
/// `err`. NAME may be a path or a pattern; control bytes in it always show as
/// '?': these lines are for people. With `unicode` the name is UTF-8, else
/// code page 932 or the system's bytes; a terminal gets it in its character
/// set (see terminal_text.h). Where the line goes out as UTF-8, so does the
/// system's text.
void write_name_line(std::FILE* err, bool unicode, std::string_view name, std::string_view what,
                     int error = kNoReason);

/// The program whose name begins the lines of write_name_line and
/// write_path_line.
inline constexpr std::string_view kProgramName = "parex";

/// Writes `PROGRAM: "NAME": WHAT` and the system's text for `error`: NAME
/// of form `form` in the character set of a terminal, controls masked, or
/// to a file or a pipe its bytes but for its controls, and all of the line
/// in UTF-8 with `unicode`. write_name_line and write_path_line write it for
/// parex; parex-mount writes its own lines through it.
void write_quoted_line(std::FILE* err, std::string_view program, TextForm form, bool unicode,
                       std::string_view name, std::string_view what, int error = kNoReason);

/// The printf format `english` (one of po/ja.po's, marked c-format there)
/// as the user who reads `stream` is to read it: the catalogue's form on a
/// terminal that gets the catalogue's words (see write_path_line), else
/// `english` itself. Its conversions are the English ones, in their order:
/// msgfmt --check holds the catalogue to that. The line composed from it
/// goes to write_path_line or write_name_line as their `what`.
const char* user_format(std::FILE* stream, const char* english);

/// Writes `parex: "PATH": WHAT` and the system's text for `error`, as
/// write_name_line does, about `path`, a word of the command line: its
/// bytes to a file or a pipe, in the character set of a terminal, controls
/// masked, as write_usage quotes the program's name.
void write_path_line(std::FILE* err, std::string_view path, std::string_view what,
                     int error = kNoReason);

/// Ends a run that the command line alone decides (`parsed.status` is not
/// kRun): writes the help, the version or the mistake in the options with the usage
/// line, and returns the exit status. The option is quoted as typed, in the
/// character set of a terminal as write_usage quotes the program's name.
int report_command_line(const ParseResult& parsed, std::string_view program,
                        const Console& console);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_REPORT_H_

// The command line: options and operands (the archives, or with -c the
// archive and its files) in any order, parsed into a plain record. Portable
// code of its own, so that every system reads a command line the same way.
// How it is read (bundles, values, "--", operands among the options, left to
// right) is stated in full in doc/parex.1.
#ifndef PAREX_EXTRACTOR_OPTIONS_H_
#define PAREX_EXTRACTOR_OPTIONS_H_

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "library/patterns.h"
#include "library/unicode_names.h"

namespace parex {

/// The --include and --exclude patterns as given, each kind in its order:
/// views of the command line. The run makes its selection from them.
struct GivenPatterns {
  std::string_view includes[kMaxPatterns];
  std::size_t include_count;
  std::string_view excludes[kMaxPatterns];
  std::size_t exclude_count;
};

/// What the command line asks for, as parse_options found it; nothing
/// changes it after the parse.
struct Options {
  bool list_only;             ///< -l, --list: list the entries, create nothing
  bool test;                  ///< -t, --test: list and check the entries, create nothing
  bool no_clobber;            ///< -n, --no-clobber: never replace an existing file
  bool unicode;               ///< -U, --unicode: names are text of `encoding`, shown as Unicode
  bool force;                 ///< --force: unpack, or with -c replace, what reads as no archive
  bool to_stdout;             ///< -O, --to-stdout: unpack the entries' bytes to standard output
  bool json;                  ///< --json: each listing line is a JSON object
  bool quiet;                 ///< -q, --quiet: no listing lines
  bool create;                ///< -c, --create: write the archive from files
  bool update;                ///< -u, --update: replace or add files in the archive
  bool remove;                ///< --delete: remove the entries that patterns match
  bool rename;                ///< --rename: rename entries, OLD NEW in pairs
  bool compare;               ///< --compare: tell which entries differ from the -d folder
  const char* hash;           ///< --hash: the checksum listed for each entry; or nullptr
  unsigned jobs;              ///< -j, --jobs: the workers that unpack at once (1 to kMaxJobs,
                              ///< or kEveryProcessor); 0 when not given: one, in order
  const char* directory;      ///< -d, --directory: where to unpack (or, with --like, where the
                              ///< files are read); nullptr for the current directory
  const char* encoding_name;  ///< --encoding: the code page's name as given, or nullptr
  TextCodePage encoding;      ///< what names are text of: --encoding's, else code page 932
  const char* like;           ///< --like: the archive whose names and order -c takes; or nullptr
  GivenPatterns patterns;     ///< --include and --exclude
  const char* archive;        ///< the first operand: the (first) archive's path; nullptr when none
  std::size_t operand_count;  ///< the archives, or with -c the archive and its files
  const char* const* argv;    ///< the command line parsed, which next_operand reads again
  int argc;                   ///< its length as given (a null entry ends it sooner)
  int options_end;            ///< the index of the "--" that ended the options, or argc
  unsigned given;             ///< the rows of the option table given (bit k: row k)
};

/// The most workers -j takes: a directory holds no more entries than this.
inline constexpr unsigned kMaxJobs = 256;

/// The count of -j given without one: a worker for each processor.
inline constexpr unsigned kEveryProcessor = ~0u;

/// What a run does: decided once from the options (decide_action), and held
/// for the whole run.
enum class RunAction {
  kNone,      ///< nothing but the command line's own answer: the help, the version, a mistake
  kUnpack,    ///< each selected entry into a file of its name
  kToStdout,  ///< -O: each selected entry's bytes onto standard output
  kList,      ///< -l: list the entries
  kTest,      ///< -t: list and check the entries, then a verdict
  kCreate,    ///< -c: write an archive from files
  kUpdate,    ///< -u: replace or add files in an archive
  kDelete,    ///< --delete: remove entries from an archive
  kRename,    ///< --rename: rename entries of an archive
  kCompare,   ///< --compare: compare the entries with the files of a folder
};

/// What `options` ask a run to do: -c packs, whatever else is given (its
/// command line refuses what has no meaning there); otherwise -u, --delete,
/// --rename and --compare, the first of them in that order (each refuses
/// the others); otherwise -t tests, with
/// -l too (testing lists); otherwise -l lists; otherwise -O unpacks onto
/// standard output; otherwise each entry is unpacked into its file.
RunAction decide_action(const Options& options);

/// The forms of the command line. The option table says which of them take
/// each option; an option given to a form that does not take it is refused,
/// in a line made from the table.
enum Form : unsigned {
  kUnpackForm = 1u << 0,   ///< parex ARCHIVE...: into files, or with -O onto standard output
  kListForm = 1u << 1,     ///< -l
  kTestForm = 1u << 2,     ///< -t
  kCreateForm = 1u << 3,   ///< -c
  kUpdateForm = 1u << 4,   ///< -u
  kDeleteForm = 1u << 5,   ///< --delete
  kRenameForm = 1u << 6,   ///< --rename
  kCompareForm = 1u << 7,  ///< --compare
};

/// True if `action` edits an archive (-u, --delete, --rename).
inline bool edits(RunAction action) {
  return action == RunAction::kUpdate || action == RunAction::kDelete ||
         action == RunAction::kRename;
}

/// The option that asks for `action`, as a line names it ("-u",
/// "--delete"); "" for the actions that no option of their own asks for.
std::string_view action_option(RunAction action);

/// The form of a run of `action` (none for kNone).
unsigned form_of(RunAction action);

/// True if `options` give an option that `form` does not take.
bool gives_option_outside(const Options& options, unsigned form);

/// Writes into `text` (room for `capacity` bytes) the name of the first
/// option that `options` give and `form` does not take, as the help names
/// it first ("-l", "--like"); returns its length, 0 if there is none.
std::size_t option_outside(const Options& options, unsigned form, char* text, std::size_t capacity);

/// Writes into `text` (room for `capacity` bytes) the names of every option
/// that `form` does not take, as a line lists them ("-l, -t or --like"):
/// those with a short name first, then the others, each in the table's
/// order. Returns the length.
std::size_t options_outside(unsigned form, char* text, std::size_t capacity);

/// True if `action` unpacks entries, into files or onto standard output.
inline bool unpacks(RunAction action) {
  return action == RunAction::kUnpack || action == RunAction::kToStdout;
}

/// Where a walk over the operands stands; {} stands before the first.
struct OperandCursor {
  int index = 1;  ///< the next argument to look at
};

/// What the command line comes to.
enum class ParseStatus {
  kRun,              ///< go on with `Options` (whose archive may still be missing)
  kHelp,             ///< -h, --help
  kVersion,          ///< -V, --version
  kUnknownOption,    ///< `bad_option` is no option of parex
  kMissingValue,     ///< `bad_option` needs a value and none follows
  kUnexpectedValue,  ///< `bad_option` takes no value, yet one follows its "="
  kTooManyPatterns,  ///< `bad_option` was given more than kMaxPatterns times
  kBadCount,         ///< `bad_option` takes a count from 1 to kMaxJobs, and its value is none
  kUnknownEncoding,  ///< --encoding names no code page that parex knows; `bad_option` is the name
};

/// What the parse came to, and the option a mistake is about.
struct ParseResult {
  ParseStatus status;
  std::string_view bad_option;  ///< the option a mistake is about, without its dashes
  bool bad_option_is_long;      ///< that option was written with two dashes
};

/// Reads the options and the operands from `argv[1]` on; `*options` tells
/// what was found and keeps `argv`, which must outlive it. Reads nothing but
/// its arguments.
ParseResult parse_options(int argc, const char* const* argv, Options* options);

/// The operand after `*cursor` in a command line that parse_options read to
/// the end (kRun), and moves `*cursor` past it; nullptr after the last. The
/// operands are the arguments that are neither options nor their values,
/// and every argument after the "--" that ends the options, in the order
/// given. They are read again from the command line, never copied, so a
/// command line of any length needs no room of its own.
const char* next_operand(const Options& options, OperandCursor* cursor);

/// What the shells' completions take of one row of the option table.
struct OptionSummary {
  std::string_view long_name;
  char short_name;              ///< '\0': a long name only
  std::string_view value_name;  ///< what its value is called ("DIR"), or "" for none
  bool value_optional;          ///< a count that may be left out (-j)
  bool repeatable;              ///< each time it is given counts (a pattern)
  std::string_view help;        ///< its line in the help
};

/// How many rows the option table has.
std::size_t option_count();

/// Row `k` (below option_count) of the option table, in the help's order.
OptionSummary option_summary(std::size_t k);

/// The version of parex, as the build gives it ("0.1.0").
std::string_view parex_version();

/// Writes a piece of the help's English text to `out`, as it is or in the
/// user's language.
using HelpWords = void (*)(std::FILE* out, std::string_view english);

/// Writes what --help prints to `out`: the usage line, one line for each
/// option and the exit statuses; each piece of its text through `words`
/// (the option's names and the columns as they are).
void write_help(std::FILE* out, HelpWords words);

/// write_help in English.
void write_help(std::FILE* out);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_OPTIONS_H_

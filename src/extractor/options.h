// The command line: options before the archive path, parsed into a plain
// record. Portable code of its own, so that every system reads a command line
// the same way. How it is read (bundles, values, "--", the first argument
// that is no option, the files that follow it with -c, left to right) is
// stated in full in doc/parex.1.
#ifndef PAREX_EXTRACTOR_OPTIONS_H_
#define PAREX_EXTRACTOR_OPTIONS_H_

#include <cstdio>
#include <span>
#include <string_view>

#include "extractor/patterns.h"

namespace parex {

/// What the command line asks for.
struct Options {
  bool list_only;         ///< -l, --list: list the entries, create nothing
  bool test;              ///< -t, --test: list and check the entries, create nothing
  bool no_clobber;        ///< -n, --no-clobber: never replace an existing file
  bool unicode;           ///< -U, --unicode: names are code page 932 text, shown as Unicode
  bool force;             ///< --force: unpack, or with -c replace, what reads as no archive
  bool to_stdout;         ///< -O, --to-stdout: unpack the entries' bytes to standard output
  bool json;              ///< --json: each listing line is a JSON object
  bool quiet;             ///< -q, --quiet: no listing lines
  bool create;            ///< -c, --create: write the archive from files
  const char* directory;  ///< -d, --directory: where to unpack (or, with --like, where the
                          ///< files are read); nullptr for the current directory
  const char* like;       ///< --like: the archive whose names and order -c takes; or nullptr
  Selection selection;    ///< --include and --exclude, in the order given; rules left to the run
  const char* archive;    ///< the archive's path; nullptr when the command line gives none
  std::span<const char* const> files;  ///< the arguments after the archive's path
  std::string_view bad_option;         ///< the option a mistake is about, without its dashes
  bool bad_option_is_long;             ///< that option was written with two dashes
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
};

/// Reads the options and the archive path from `argv[1]` on; `*options`
/// tells what was found. Reads nothing but its arguments.
ParseStatus parse_options(int argc, const char* const* argv, Options* options);

/// The version of parex, as the build gives it ("0.1.0").
std::string_view parex_version();

/// Writes what --help prints to `out`: the usage line, one line for each
/// option and the exit statuses.
void write_help(std::FILE* out);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_OPTIONS_H_

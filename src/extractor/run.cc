#include "extractor/run.h"

#include <cstdint>

#include "extractor/archive_file.h"
#include "extractor/check.h"
#include "extractor/listing.h"
#include "extractor/options.h"
#include "extractor/output.h"
#include "extractor/selection.h"
#include "packer/create_command.h"
#include "platform/platform.h"

namespace parex {

namespace {

// True if unpacking the archive would write more bytes as 0xFF than the
// archive holds: then it is no archive parex can unpack (a text file, say,
// whose "directory" claims gigabytes), and unpacking it without --force
// creates nothing. A copy that lost less than half its bytes still unpacks.
bool is_garbage(const ArchiveStart& start) {
  return total_bytes_past_end(start.block, start.block_size, start.length) > start.length;
}

// The names that --test has seen: one table per process, outside the stack.
NamesSeen names_seen;

// Unpacks `entry` into its file in the target directory, or with
// --to-stdout onto `stdout_file` (kNoFile when the stream has no file: every
// write fails): the one place where unpacking an entry starts.
int unpack_entry(File archive, const ArchiveEntry& entry, const ShownName& shown,
                 const Unpacking& unpacking, bool to_stdout, File stdout_file, std::FILE* err) {
  if (to_stdout) return write_entry_data(archive, entry, stdout_file, unpacking.unicode, err);
  return extract_entry(archive, entry, shown, unpacking, err);
}

// Where every way of unpacking starts: garbage is refused before anything is
// listed or created, the target directory included; then the target
// directory is opened, for the whole run (unpacking to standard output
// creates nothing, so it needs none). Returns false after writing the
// cannot-open message.
bool start_unpacking(const ArchiveStart& start, const Options& options, Unpacking* unpacking,
                     std::FILE* err) {
  const bool refused =
      (!options.force && is_garbage(start)) ||
      (!options.to_stdout && !open_target_directory(options.directory, &unpacking->target));
  if (refused) write_cannot_open(err, options.unicode);
  return !refused;
}

// The status of a walk that went to the directory's end: problems that
// --test found, or an include that matched no entry (each told on `err`).
int status_of_whole_walk(bool problems_found, const Selection& selection, bool unicode,
                         std::FILE* err) {
  const bool unmatched = report_unmatched_includes(selection, unicode, err);
  if (problems_found) return kExitProblemsFound;
  return unmatched ? kExitOpenFailure : kExitSuccess;
}

// Lists, tests or unpacks every selected entry of the open `archive`, as
// `options` ask. Listing and testing create nothing, not even the target
// directory.
int process_archive(File archive, Options* options, const Console& console) {
  ArchiveStart start;
  read_archive_start(archive, &start);
  const bool unicode = options->unicode;
  const bool unpack = !options->list_only && !options->test;
  const bool to_stdout = unpack && options->to_stdout;
  Unpacking unpacking{kCurrentDirectory, options->no_clobber, unicode, stream_file(console.out)};
  if (unpack && !start_unpacking(start, *options, &unpacking, console.err)) {
    return kExitOpenFailure;
  }
  const File stdout_file = to_stdout ? unpacking.standard_output : kNoFile;
  const ListingForm form = listing_form(*options);
  Selection* selection = &options->selection;
  prepare_selection(selection, unicode);
  DirectoryScan scan = begin_scan(start);
  names_seen.count = 0;
  ArchiveEntry entry;
  int status = kExitSuccess;
  bool problems_found = false;
  while (status == kExitSuccess && read_directory(&scan, &entry)) {
    const ShownName shown = shown_name_of(entry, unicode);
    if (!is_selected(selection, shown_name_text(shown))) continue;
    problems_found = list_entry(console, form, options->test, entry, shown, unicode, start.length,
                                &names_seen) ||
                     problems_found;
    if (unpack) {
      status = unpack_entry(archive, entry, shown, unpacking, to_stdout, stdout_file, console.err);
    }
  }
  close_directory(unpacking.target);
  // A walk cut short leaves later entries unmatched: only a whole walk
  // tells that an include matches nothing.
  if (status != kExitSuccess) return status;
  return status_of_whole_walk(problems_found, *selection, unicode, console.err);
}

}  // namespace

int run_parex(int argc, const char* const* argv, const Console& console) {
  // Its selection's room for patterns is some 8 KB: outside the stack, so
  // a small stack limit runs like any other.
  static Options options;
  const ParseStatus parsed = parse_options(argc, argv, &options);
  if (parsed != ParseStatus::kRun) {
    return report_command_line(parsed, options, program_name(argc, argv), console);
  }
  if (options.archive == nullptr) {
    write_usage(console.err, program_name(argc, argv));
    return kExitOpenFailure;
  }
  if (options.create) return run_create(options, console);
  if (options.like != nullptr) {
    write_message(console.err, kLikeWithoutCreateMessage);
    return kExitOpenFailure;
  }
  if (options.unicode && !cp932_conversion_available()) {
    write_message(console.err, kNoConversionMessage);
    return kExitOpenFailure;
  }
  File archive = kNoFile;
  if (!open_archive(options.archive, &archive)) {
    write_cannot_open(console.err, options.unicode);
    return kExitOpenFailure;
  }
  const int status = process_archive(archive, &options, console);
  close_file(archive);
  return status;
}

}  // namespace parex

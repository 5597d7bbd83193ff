#include "extractor/run.h"

#include <cstddef>
#include <cstdint>

#include "extractor/check.h"
#include "extractor/compare.h"
#include "extractor/create_command.h"
#include "extractor/listing.h"
#include "extractor/options.h"
#include "extractor/output.h"
#include "extractor/parallel_unpack.h"
#include "extractor/progress.h"
#include "extractor/selection.h"
#include "extractor/terminal_text.h"
#include "library/archive_file.h"
#include "library/hashes.h"
#include "library/names.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace parex {

namespace {

// The names that --test has seen: one table per process, outside the stack.
NamesSeen names_seen;

// The block that unpacking copies through where the system does not copy
// itself: the run's one thread owns it, outside the stack.
CopyBlock copy_block;

// The selected entries of an archive unpacked with -j, in directory order:
// outside the stack, as a small stack limit runs like any other.
constinit ParallelEntry parallel_entries[kMaxEntries]{};
// The progress line of the archive being unpacked: its drawing thread and
// what it shares with it, outside the stack.
ProgressMeter progress_meter;

// What a run carries from one archive to the next: the same options, which
// it never changes, and the state it keeps beside them: the action and the
// listing they ask for, the selection made from their patterns (with the
// includes that have matched), the target directory (opened by the first
// archive that unpacks and held for the rest of the run), and whether the
// archives are named in the listing.
struct ArchiveRun {
  const Options* options;
  RunAction action;
  ListingForm listing;
  Console console;
  Selection selection;
  Unpacking unpacking;
  bool target_open;
  bool several;  // more than one archive: each is named before its listing
  bool hashing;  // --hash: each entry's checksum line in place of its listing line
  HashKind hash;
};

// The run's state with the selection: outside the stack, so a small stack
// limit runs like any other.
constinit ArchiveRun archive_run{};

// The block that --hash reads entries through: the run's one thread owns it.
CopyBlock hash_block;

// An entry's checksum as the listing carries it.
struct EntryChecksum {
  HashText text;
  JsonChecksum json;
};

// Takes the checksum of `entry` of `archive` that the run asks for; nullptr
// when it asks for none, or after telling that the system could not take it.
const JsonChecksum* checksum_of(const ArchiveRun& run, File archive, const ArchiveEntry& entry,
                                EntryChecksum* checksum) {
  if (!run.hashing) return nullptr;
  if (!hash_entry({archive}, entry, run.hash, &hash_block, &checksum->text)) {
    report_no_checksum(run.console.err);
    return nullptr;
  }
  checksum->json = {hash_kind_name(run.hash), {checksum->text.hex, checksum->text.length}};
  return &checksum->json;
}

// Where --to-stdout writes: standard output's file (kNoFile when the stream
// has none: every write fails) and what kind of file it is.
struct StdoutTarget {
  File file;
  OutputKind kind;
};

// Unpacks `entry` into its file in the target directory, or with
// --to-stdout onto `stdout_target`: the one place where unpacking an entry
// starts.
int unpack_entry(const UnpackSource& archive, const ShownEntry& entry, const Unpacking& unpacking,
                 bool to_stdout, StdoutTarget stdout_target, std::FILE* err) {
  if (to_stdout) {
    return write_entry_data(archive, entry.entry, stdout_target.file, stdout_target.kind,
                            entry.decoded, err);
  }
  return extract_entry(archive, entry, unpacking, err, &progress_meter);
}

// The bytes that unpacking the entries of `start` that `selection` takes
// writes, for the progress line: a look ahead at the directory that
// changes nothing of the selection.
std::uint64_t bytes_to_unpack(const ArchiveStart& start, const Selection& selection, bool unicode,
                              TextCodePage page) {
  DirectoryScan scan = begin_scan(start);
  ArchiveEntry entry;
  std::uint64_t total = 0;
  while (read_directory(&scan, &entry)) {
    if (entry.size <= 0) continue;
    const ShownEntry shown = show_entry(entry, unicode, page);
    if (would_select(selection, shown_name_text(shown.shown))) {
      total += static_cast<std::uint64_t>(entry.size);
    }
  }
  return total;
}

// Starts the progress line of unpacking `start` where the run may show
// one, and has `copier` count into it.
void start_progress(const ArchiveStart& start, const ArchiveRun& run, Copier* copier) {
  const Options& options = *run.options;
  if (!shows_progress(run.action, options.quiet)) return;
  progress_start(&progress_meter, run.console.err, 0);
  // The look ahead only where the line is drawn: a terminal.
  copier->bytes_done = progress_counter(&progress_meter);
  if (copier->bytes_done != nullptr) {
    progress_set_total(&progress_meter,
                       bytes_to_unpack(start, run.selection, options.unicode, options.encoding));
  }
}

// True, after the cannot-open line, if the garbage guard refuses the
// archive at `path` (without --force): it opened, but reads as no archive,
// or as one that writes its bytes over and over.
bool refuses_garbage(const ArchiveStart& start, const char* path, const Options& options,
                     std::FILE* err) {
  if (options.force || !writes_more_than_it_holds(start)) return false;
  // Only a terminal gets this line, in the words of the user who reads it.
  const FindingWords words = guard_words(start, GuardWording::kRefusal);
  char what[kUsersFindingCapacity];
  const Failure refused{
      {what, word_finding(words, user_format(err, words.format), what, sizeof what)}, kNoReason};
  write_cannot_open(err, options.unicode, Subject::kPath, path, refused);
  return true;
}

// Where every way of unpacking an archive starts: garbage is refused before
// anything is listed or created, the target directory included; then the
// target directory is opened, once for the whole run (unpacking to standard
// output creates nothing, so it needs none). Returns false after writing the
// cannot-open message about the archive at `path` or the target directory.
bool start_unpacking(const ArchiveStart& start, const char* path, ArchiveRun* run) {
  const Options& options = *run->options;
  std::FILE* err = run->console.err;
  if (refuses_garbage(start, path, options, err)) return false;
  if (run->action == RunAction::kToStdout || run->target_open) return true;
  Failure why{};
  if (!open_target_directory(options.directory, &run->unpacking.target, &why,
                             argument_encoding())) {
    const char* folder = options.directory == nullptr ? "." : options.directory;
    write_cannot_open(err, options.unicode, Subject::kPath, folder, why);
    return false;
  }
  run->target_open = true;
  return true;
}

// --compare: the archive's entries against the files of the -d folder (or
// the current one), which must stand: nothing is created. Garbage is
// refused as unpacking refuses it.
int compare_in_folder(File archive, const ArchiveStart& start, const char* path,
                      const ArchiveRun& run) {
  const Options& options = *run.options;
  std::FILE* err = run.console.err;
  if (refuses_garbage(start, path, options, err)) return kExitOpenFailure;
  const char* folder_path = options.directory == nullptr ? "." : options.directory;
  Directory folder = kCurrentDirectory;
  if (options.directory != nullptr &&
      !open_directory(options.directory, LinkRule::kFollow, &folder, argument_encoding())) {
    write_name_line(err, false, folder_path, kCannotBeOpenedText, last_system_error());
    return kExitOpenFailure;
  }
  Selection* selection = &archive_run.selection;
  const CompareRun compare{run.console, run.listing, options.unicode, selection,
                           folder,      folder_path, options.encoding};
  const int status = compare_archive(archive, start, compare);
  close_directory(folder);
  return status;
}

// The status of a run that walked every archive to its end: problems that
// --test found, or an include that matched no entry (each told on `err`).
int status_of_whole_walk(bool problems_found, const Selection& selection, bool unicode,
                         std::FILE* err) {
  const bool unmatched = report_unmatched_includes(selection, unicode, err);
  if (problems_found) return kExitProblemsFound;
  return unmatched ? kExitOpenFailure : kExitSuccess;
}

// With --test, what the archive as a whole gives: written as lines about
// the archive before the walk, so they come first, or under --json left in
// `*findings` for the first object listed to carry. Returns how many
// findings there are.
std::size_t check_archive(const ArchiveStart& start, const char* path, const ArchiveRun& run,
                          Findings* findings) {
  findings->count = 0;
  if (run.action != RunAction::kTest) return 0;
  find_archive_problems(start, findings);
  const std::size_t found = findings->count;
  if (run.listing == ListingForm::kJson) return found;
  write_findings(run.console.err, false, path, *findings);
  findings->count = 0;
  return found;
}

// True if `a` and `b` name the same file in the target directory.
bool same_system_name(std::string_view a, std::string_view b) {
  return same_file_name(a, b, NameEncoding::kSystem);
}
bool same_utf8_name(std::string_view a, std::string_view b) {
  return same_file_name(a, b, NameEncoding::kUtf8);
}

// The bytes of entries that make one more worker worth its start: the
// system creates the files of one folder one at a time, so workers gain
// only while they copy, and on small files lose more to waking each other
// than they win (255 entries of 4 KiB took 1.6 times as long with 8
// workers as with one; of 64 KiB, 0.75 with 4 and 0.95 with 8).
constexpr std::uint64_t kBytesPerWorker = 4 * 1024 * 1024;

// The workers for `count` selected entries: as many as -j asks for, but
// no more than one per kBytesPerWorker of their bytes, and one where a
// name may stand for a file that no comparison tells (needs_order).
unsigned workers_for(const Options& options, NameFolding folding, const ParallelEntry* entries,
                     std::size_t count) {
  std::uint64_t bytes = 0;
  for (std::size_t at = 0; at < count; ++at) {
    const std::int32_t size = entries[at].entry.entry.size;
    if (size > 0) bytes += static_cast<std::uint64_t>(size);
    if (needs_order(shown_name_text(entries[at].entry.shown), folding)) return 1;
  }
  const unsigned asked = options.jobs == kEveryProcessor ? processor_count() : options.jobs;
  const std::uint64_t worth = bytes / kBytesPerWorker;
  return worth < asked ? static_cast<unsigned>(worth) : asked;
}

// What telling the entries of a parallel walk carries from one to the next.
struct ParallelTelling {
  const ArchiveRun* run;
  File archive;
  std::uint64_t length;  // the archive's
  const char* named;     // the archive, when the listing names it
  int status;            // the first failure's, once told
};

// Lists an entry of a parallel walk that has ended and tells what came of
// it, as the one-thread run does. After the first failure only an entry
// written in full (or kept) is told; one never started is not, and one
// that failed as well is removed.
void tell_parallel_entry(const ParallelEntry& item, void* context) {
  ParallelTelling* telling = static_cast<ParallelTelling*>(context);
  if (item.state != EntryState::kDone) return;
  if (telling->status != kExitSuccess && !ended_in_full(item.outcome)) {
    // It failed too, after the failure that ends the run: as it is not
    // told, nothing of it may stay either (on a full disk, every entry being
    // copied fails at once).
    if (item.outcome == EntryFile::kWriteFailed) {
      remove_entry_file(item.entry, telling->run->unpacking, item.left);
    }
    return;
  }
  const ArchiveRun& run = *telling->run;
  // The workers go on copying while this thread writes: the line is
  // erased for it, and may be drawn again once it is done.
  progress_hold(&progress_meter);
  EntryChecksum checksum;
  list_entry(run.console, run.listing, false, item.entry, telling->length, &names_seen, nullptr,
             telling->named, checksum_of(run, telling->archive, item.entry.entry, &checksum));
  const int status =
      report_entry_file(item.outcome, item.why, item.entry, run.console.err, &progress_meter);
  progress_release(&progress_meter);
  if (telling->status == kExitSuccess) telling->status = status;
}

// Unpacks the selected entries of `scan` into their files with the workers
// -j asks for, and lists each in directory order as it ends, with what came
// of it, from this thread alone, so the lines and messages come out as the
// one-thread run writes them. Returns the status of the first entry that
// failed, after telling it: every entry before it is written and listed;
// one after it is listed only if it was written in full (or kept), and one
// that was never started is neither.
int unpack_in_parallel_walk(const UnpackSource& source, DirectoryScan* scan,
                            const ArchiveStart& start, const char* named, ArchiveRun* run) {
  const bool unicode = run->options->unicode;
  std::size_t count = 0;
  ArchiveEntry entry;
  while (count < kMaxEntries && read_directory(scan, &entry)) {
    const ShownEntry shown = show_entry(entry, unicode, run->options->encoding);
    if (!is_selected(&run->selection, shown_name_text(shown.shown))) continue;
    parallel_entries[count++].entry = shown;
  }
  std::string_view names[kMaxEntries];
  int waits_for[kMaxEntries];
  for (std::size_t at = 0; at < count; ++at) {
    names[at] = shown_name_text(parallel_entries[at].entry.shown);
  }
  // Names compared as the target's file system compares them, or, where
  // its rules are unknown, as alike wherever they might be.
  const NameFolding folding = name_folding(run->unpacking.target);
  order_same_names(names, count,
                   folding == NameFolding::kUnknown ? may_be_one_name
                   : unicode                        ? same_utf8_name
                                                    : same_system_name,
                   waits_for);
  for (std::size_t at = 0; at < count; ++at) parallel_entries[at].waits_for = waits_for[at];
  ParallelTelling telling{run, source.file, start.length, named, kExitSuccess};
  const unsigned workers = workers_for(*run->options, folding, parallel_entries, count);
  if (workers > 1) {
    progress_release(&progress_meter);
    unpack_in_parallel(source, parallel_entries, count, run->unpacking, workers,
                       tell_parallel_entry, &telling);
    progress_hold(&progress_meter);
    return telling.status;
  }
  // Too little to share out: in order, each listed before it is written,
  // as without -j.
  for (std::size_t at = 0; at < count && telling.status == kExitSuccess; ++at) {
    const ShownEntry& shown = parallel_entries[at].entry;
    if (!run->hashing) {
      list_entry(run->console, run->listing, false, shown, start.length, &names_seen, nullptr,
                 named);
    }
    telling.status =
        extract_entry(source, shown, run->unpacking, run->console.err, &progress_meter);
    if (run->hashing && telling.status == kExitSuccess) {
      EntryChecksum checksum;
      list_entry(run->console, run->listing, false, shown, start.length, &names_seen, nullptr,
                 named, checksum_of(*run, source.file, shown.entry, &checksum));
    }
  }
  return telling.status;
}

// Lists, tests or unpacks every selected entry of the open `archive`, found
// at `path`, as the run's options ask. Listing and testing create nothing,
// not even the target directory. Returns kExitProblemsFound if --test found
// anything, or the status of the failure that ended the walk.
int walk_archive(File archive, const char* path, ArchiveRun* run) {
  ArchiveStart start;
  FileIdentity identity;
  read_archive_start(archive, &start, &identity);
  if (run->action == RunAction::kCompare) return compare_in_folder(archive, start, path, *run);
  const Options& options = *run->options;
  const Console& console = run->console;
  const bool unicode = options.unicode;
  const bool unpack = unpacks(run->action);
  const bool to_stdout = run->action == RunAction::kToStdout;
  const bool test = run->action == RunAction::kTest;
  if (unpack && !start_unpacking(start, path, run)) return kExitOpenFailure;
  const File stdout_file = to_stdout ? run->unpacking.standard_output : kNoFile;
  const StdoutTarget stdout_target{stdout_file,
                                   to_stdout ? output_kind(stdout_file) : OutputKind::kOther};
  Copier copier{};
  if (unpack) begin_copies(archive, CopyMethod::kKernelFirst, &copy_block, &copier);
  const UnpackSource source{archive, identity, &copier};
  const ListingForm form = run->listing;
  const char* named = run->several ? path : nullptr;
  Selection* selection = &run->selection;
  DirectoryScan scan = begin_scan(start);
  names_seen.count = 0;
  // Before any copy, so each worker's copier counts into it too.
  start_progress(start, *run, &copier);
  if (run->action == RunAction::kUnpack && options.jobs > 1) {
    const int status = unpack_in_parallel_walk(source, &scan, start, named, run);
    progress_stop(&progress_meter);
    return status;
  }
  ArchiveEntry entry;
  int status = kExitSuccess;
  // What the archive as a whole gave and is still to be told: the first
  // object listed carries it.
  Findings archive_findings;
  TestTally tally{0, 0, check_archive(start, path, *run, &archive_findings)};
  while (status == kExitSuccess && read_directory(&scan, &entry)) {
    ++tally.entries;
    const ShownEntry shown = show_entry(entry, unicode, options.encoding);
    if (!is_selected(selection, shown_name_text(shown.shown))) continue;
    ++tally.checked;
    // With --hash, an entry unpacked is listed once written, by its checksum.
    if (!unpack || !run->hashing) {
      EntryChecksum checksum;
      tally.findings +=
          list_entry(console, form, test, shown, start.length, &names_seen, &archive_findings,
                     named, checksum_of(*run, archive, entry, &checksum));
      archive_findings.count = 0;
    }
    if (unpack) {
      status = unpack_entry(source, shown, run->unpacking, to_stdout, stdout_target, console.err);
    }
    if (unpack && run->hashing && status == kExitSuccess) {
      // -O's bytes fill standard output: its checksum lines go to standard error.
      const Console lines = to_stdout ? Console{console.err, console.err, false} : console;
      EntryChecksum checksum;
      list_entry(lines, to_stdout ? ListingForm::kText : form, false, shown, start.length,
                 &names_seen, nullptr, named, checksum_of(*run, archive, entry, &checksum));
    }
  }
  progress_stop(&progress_meter);
  // Nothing was listed to carry them: told as lines all the same.
  write_findings(console.err, false, path, archive_findings);
  if (status != kExitSuccess) return status;
  // Testing never cuts the walk short, so every archive tested ends with its
  // verdict (before the includes that no archive matched).
  if (test && !options.quiet) write_verdict(console.err, path, tally);
  return tally.findings > 0 ? kExitProblemsFound : kExitSuccess;
}

// Opens the archive at `path` and walks it; with several archives its
// listing is headed by its name, written before it is opened, so the last
// heading names the archive a failure is about.
int open_and_walk_archive(const char* path, ArchiveRun* run) {
  if (run->several && run->listing == ListingForm::kText) {
    write_archive_heading(run->console, path, run->options->unicode);
  }
  File archive = kNoFile;
  Failure why{};
  if (!open_archive(path, &archive, &why, argument_encoding())) {
    write_cannot_open(run->console.err, run->options->unicode, Subject::kPath, path, why);
    return kExitOpenFailure;
  }
  // Listing lines or entries' bytes on standard output would land in the
  // archive itself: after its end ("parex -O A.PAR >> A.PAR") or over its
  // directory ("parex A.PAR 1<>A.PAR"). Refused before anything is written
  // (see refuse_output_into_an_archive); checked again here, as the name
  // may lead elsewhere by now.
  if (same_file(stream_file(run->console.out), archive)) {
    write_path_line(run->console.err, path, kOutputIsTheArchiveText);
    close_file(archive);
    return kExitOpenFailure;
  }
  const int status = walk_archive(archive, path, run);
  close_file(archive);
  return status;
}

// True, after its line, if standard output is one of the archives: then
// nothing is written at all, not even what an earlier archive lists, which
// would land in the later one. An archive that does not open is left to its
// turn.
bool refuse_output_into_an_archive(const Options& options, const Console& console) {
  const File out = stream_file(console.out);
  OperandCursor operands;
  for (const char* path; (path = next_operand(options, &operands)) != nullptr;) {
    File archive = kNoFile;
    Failure ignored{};
    if (!open_archive(path, &archive, &ignored, argument_encoding())) continue;
    const bool is_output = same_file(out, archive);
    close_file(archive);
    if (is_output) {
      write_path_line(console.err, path, kOutputIsTheArchiveText);
      return true;
    }
  }
  return false;
}

// Walks each archive of the command line in turn, with the same options,
// into the same folder. A failure ends the run at once, as it ends an
// archive's walk; what --test finds does not. Only a run that walked every
// archive to its end tells that an include matched nothing: an include
// that matched an entry of any archive is matched.
int walk_each_archive(const Options& options, RunAction action, const Console& console) {
  ArchiveRun& run = archive_run;
  run.options = &options;
  run.action = action;
  run.listing = listing_form(action, options);
  run.console = console;
  run.unpacking = {kCurrentDirectory, options.no_clobber, stream_file(console.out), options.force};
  run.target_open = false;
  run.several = options.operand_count > 1;
  run.hashing = options.hash != nullptr && hash_kind_named(options.hash, &run.hash);
  // A checksum the system cannot take is known before anything is listed:
  // the run asked for it, so it ends there, as for names it cannot convert.
  if (run.hashing && !can_hash(run.hash)) {
    report_no_checksum(console.err);
    return kExitOpenFailure;
  }
  // A pipe of the system's default size (64 KiB on Linux) wakes its reader
  // for every few pages spliced into it, and the reader wakes the writer
  // back: thousands of switches for a large archive, where a wide pipe
  // takes a handful. Widened once, before anything is written.
  if (action == RunAction::kToStdout &&
      output_kind(run.unpacking.standard_output) == OutputKind::kPipe) {
    widen_pipe(run.unpacking.standard_output);
  }
  if (run.several && refuse_output_into_an_archive(options, console)) return kExitOpenFailure;
  prepare_selection(options.patterns, options.unicode, &run.selection);
  int status = kExitSuccess;
  bool problems_found = false;
  OperandCursor operands;
  const char* path = nullptr;
  while (status == kExitSuccess && (path = next_operand(options, &operands)) != nullptr) {
    status = open_and_walk_archive(path, &run);
    if (status == kExitProblemsFound) {
      problems_found = true;
      status = kExitSuccess;
    }
  }
  if (run.target_open) close_directory(run.unpacking.target);
  if (status != kExitSuccess) return status;
  return status_of_whole_walk(problems_found, run.selection, options.unicode, console.err);
}

// Carries out `action` (decide_action's) with the parsed `options`: refuses
// a command line that the action cannot run, else runs it; returns the exit
// status.
int carry_out_action(const Options& options, RunAction action, int argc, const char* const* argv,
                     const Console& console) {
  if (options.archive == nullptr) {
    write_usage(console.err, program_name(argc, argv));
    return kExitOpenFailure;
  }
  if (action == RunAction::kCreate) return run_create(options, console);
  if (edits(action)) return run_edit(options, action, console);
  if (gives_option_outside(options, form_of(action))) {
    write_option_outside(console.err, options, action);
    return kExitOpenFailure;
  }
  if (options.unicode && !conversion_available(options.encoding)) {
    write_message(console.err, kNoConversionMessage);
    return kExitOpenFailure;
  }
  if (action == RunAction::kCompare && options.operand_count > 1) {
    write_message(console.err, kCompareOneArchiveMessage);
    return kExitOpenFailure;
  }
  HashKind hash;
  if (options.hash != nullptr && !hash_kind_named(options.hash, &hash)) {
    write_message(console.err, kUnknownHashMessage);
    return kExitOpenFailure;
  }
  return walk_each_archive(options, action, console);
}

}  // namespace

RunOutcome run_parex(int argc, const char* const* argv, const Console& console) {
  // With its patterns' room: outside the stack, so a small stack limit runs
  // like any other. Constant once parsed.
  static Options parsed_options;
  const ParseResult parsed = parse_options(argc, argv, &parsed_options);
  if (parsed.status != ParseStatus::kRun) {
    return {report_command_line(parsed, program_name(argc, argv), console), RunAction::kNone,
            nullptr};
  }
  const Options& options = parsed_options;
  read_names_on_terminals_as(options.encoding);
  const RunAction action = decide_action(options);
  return {carry_out_action(options, action, argc, argv, console), action, options.directory};
}

}  // namespace parex

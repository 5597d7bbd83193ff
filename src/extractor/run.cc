#include "extractor/run.h"

#include <cstdint>

#include "extractor/check.h"
#include "extractor/listing.h"
#include "extractor/options.h"
#include "extractor/output.h"
#include "extractor/selection.h"
#include "packer/create_command.h"
#include "platform/platform.h"

namespace parex {

namespace {

// Opens `path` as the archive; anything but a regular file is refused, so a
// directory, FIFO or device never reaches the scan.
bool open_archive(const char* path, File* archive) {
  if (!open_for_reading(path, archive)) return false;
  if (!is_regular_file(*archive)) {
    close_file(*archive);
    return false;
  }
  return true;
}

// True if unpacking the archive would write more bytes as 0xFF than the
// archive holds: then it is no archive parex can unpack (a text file, say,
// whose "directory" claims gigabytes), and unpacking it without --force
// creates nothing. A copy that lost less than half its bytes still unpacks.
bool is_garbage(const unsigned char* block, std::size_t block_size, std::uint64_t length) {
  return total_bytes_past_end(block, block_size, length) > length;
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

// Lists, tests or unpacks every selected entry of the open `archive`, as
// `options` ask.
int process_archive(File archive, Options* options, const Console& console) {
  unsigned char block[kDirectoryBlockSize];
  const std::size_t block_size = read_at(archive, 0, block, sizeof block);
  // A length that cannot be measured counts as 0; only the low 32 bits reach
  // the scan, whose arithmetic is modulo 2^32.
  std::uint64_t length = 0;
  if (!file_length(archive, &length)) length = 0;

  // Listing and testing create nothing, not even the target directory; nor
  // does unpacking to standard output. Every way of unpacking starts here:
  // for garbage nothing is listed or created, nor is the target directory made.
  const bool unicode = options->unicode;
  const bool unpack = !options->list_only && !options->test;
  const bool to_stdout = unpack && options->to_stdout;
  Unpacking unpacking{kCurrentDirectory, options->no_clobber, unicode};
  if (unpack && ((!options->force && is_garbage(block, block_size, length)) ||
                 (!to_stdout && !open_target_directory(options->directory, &unpacking.target)))) {
    write_cannot_open(console.err, unicode);
    return kExitOpenFailure;
  }
  const File stdout_file = to_stdout ? stream_file(console.out) : kNoFile;
  const ListingForm form = listing_form(*options);
  Selection* selection = &options->selection;
  prepare_selection(selection, unicode);
  DirectoryScan scan = begin_directory(block, block_size, static_cast<std::uint32_t>(length));
  NamesSeen& seen = names_seen;
  seen.count = 0;
  ArchiveEntry entry;
  int status = kExitSuccess;
  bool problems_found = false;
  while (status == kExitSuccess && read_directory(&scan, &entry)) {
    const ShownName shown = shown_name_of(entry, unicode);
    if (!is_selected(selection, shown_name_text(shown))) continue;
    problems_found =
        list_entry(console, form, options->test, entry, shown, unicode, length, &seen) ||
        problems_found;
    if (unpack) {
      status = unpack_entry(archive, entry, shown, unpacking, to_stdout, stdout_file, console.err);
    }
  }
  close_directory(unpacking.target);
  // A walk cut short leaves later entries unmatched: only a whole walk
  // tells that an include matches nothing.
  if (status != kExitSuccess) return status;
  const bool unmatched = report_unmatched_includes(*selection, unicode, console.err);
  if (problems_found) return kExitProblemsFound;
  return unmatched ? kExitOpenFailure : kExitSuccess;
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

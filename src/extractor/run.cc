#include "extractor/run.h"

#include <cstdint>

#include "extractor/check.h"
#include "extractor/options.h"
#include "extractor/output.h"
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

// Lists, tests or unpacks every entry of the open `archive`, as `options` ask.
int process_archive(File archive, const Options& options, const Console& console) {
  unsigned char block[kDirectoryBlockSize];
  const std::size_t block_size = read_at(archive, 0, block, sizeof block);
  // A length that cannot be measured counts as 0; only the low 32 bits reach
  // the scan, whose arithmetic is modulo 2^32.
  std::uint64_t length = 0;
  if (!file_length(archive, &length)) length = 0;

  // Listing and testing create nothing, not even the target directory.
  const bool unicode = options.unicode;
  const bool unpack = !options.list_only && !options.test;
  Unpacking unpacking{kCurrentDirectory, options.no_clobber, unicode};
  if (unpack && options.directory != nullptr &&
      !open_target_directory(options.directory, &unpacking.target)) {
    write_cannot_open(console.err, unicode);
    return kExitOpenFailure;
  }
  DirectoryScan scan = begin_directory(block, block_size, static_cast<std::uint32_t>(length));
  NamesSeen seen;
  seen.count = 0;
  ArchiveEntry entry;
  int status = kExitSuccess;
  bool problems_found = false;
  while (status == kExitSuccess && read_directory(&scan, &entry)) {
    const ShownName shown = shown_name_of(entry, unicode);
    write_listing_line(console, entry, shown, unicode);
    if (options.test) {
      problems_found =
          check_entry(entry, shown, unicode, length, &seen, console.err) || problems_found;
    } else if (unpack) {
      status = extract_entry(archive, entry, shown, unpacking, console.err);
    }
  }
  close_directory(unpacking.target);
  return problems_found ? kExitProblemsFound : status;
}

}  // namespace

int run_parex(int argc, const char* const* argv, const Console& console) {
  Options options;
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
  const int status = process_archive(archive, options, console);
  close_file(archive);
  return status;
}

}  // namespace parex

#include "extractor/extractor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "extractor/options.h"

namespace parex {

namespace {

// Entry data move through this many bytes at a time, whatever the entry's size.
constexpr std::size_t kCopyBlockSize = 64 * 1024;
// What a byte that cannot be read from the archive becomes.
constexpr unsigned char kUnreadableByte = 0xFF;
// Width of the listing's name column, in bytes of the entry's name.
constexpr std::size_t kNameColumnWidth = 14;
// Most entries a directory block can give: record 255 has no successor in it.
constexpr std::size_t kMaxEntries = kDirectoryBlockSize / kRecordSize - 1;

void write_message(std::FILE* err, std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), err);
}

// Writes text that holds entry names: their bytes as they are, or with
// --unicode UTF-8 text through the system's Unicode output.
void write_text(std::FILE* stream, bool unicode, std::string_view text) {
  if (unicode) {
    write_utf8(stream, text);
  } else {
    write_message(stream, text);
  }
}

void write_cannot_open(std::FILE* err, bool unicode) {
  write_text(err, unicode, unicode ? kCannotOpenMessageUtf8 : kCannotOpenMessage);
}

void write_write_failed(std::FILE* err, bool unicode) {
  write_text(err, unicode, unicode ? kWriteFailedMessageUtf8 : kWriteFailedMessage);
}

void write_usage(std::FILE* err, std::string_view program) {
  if (program.empty()) program = kDefaultProgramName;
  std::fputs("Usage: ", err);
  std::fwrite(program.data(), 1, program.size(), err);
  std::fputs(" file \n", err);
}

bool is_control_byte(unsigned char byte) { return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F; }

// Copies `name` to `to`, with each control byte as '?' when `mask_controls`;
// returns the bytes copied.
std::size_t copy_name(std::string_view name, bool mask_controls, char* to) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool masked = mask_controls && is_control_byte(static_cast<unsigned char>(name[i]));
    to[i] = masked ? '?' : name[i];
  }
  return name.size();
}

// Writes `parex: "NAME": WHAT` and a newline to `err`. Control bytes of the
// name always show as '?': these lines are for people.
void write_name_line(std::FILE* err, bool unicode, std::string_view name, std::string_view what) {
  constexpr std::string_view kPrefix = "parex: \"";
  constexpr std::string_view kSeparator = "\": ";
  char line[128 + kMaxShownNameLength];
  name = name.substr(0, kMaxShownNameLength);
  what = what.substr(0, sizeof line - kPrefix.size() - name.size() - kSeparator.size() - 1);
  std::size_t length = kPrefix.copy(line, kPrefix.size());
  length += copy_name(name, true, line + length);
  length += kSeparator.copy(line + length, kSeparator.size());
  length += what.copy(line + length, what.size());
  line[length++] = '\n';
  write_text(err, unicode, {line, length});
}

// Creates the output file for `name` in the target directory. A file that
// did not exist is new, empty and regular, so it needs no check; under
// --no-clobber nothing else is touched. Any other is opened without
// truncating, refused when it is no regular file or is the archive itself,
// and only then cut to length 0, so the archive is never truncated while it
// is read.
OutputOpen create_output(const char* name, File archive, const Unpacking& unpacking, File* out) {
  const NameEncoding encoding = unpacking.unicode ? NameEncoding::kUtf8 : NameEncoding::kSystem;
  const OutputOpen created =
      open_output(unpacking.target, name, encoding, OutputMode::kCreateOnly, out);
  if (created == OutputOpen::kOpened || unpacking.no_clobber) return created;
  if (open_output(unpacking.target, name, encoding, OutputMode::kOpenExisting, out) !=
      OutputOpen::kOpened) {
    return OutputOpen::kFailed;
  }
  if (!is_regular_file(*out) || same_file(*out, archive) || !truncate_to_empty(*out)) {
    close_file(*out);
    return OutputOpen::kFailed;
  }
  return OutputOpen::kOpened;
}

// Copies `count` bytes from `offset` in the archive to `out` through a block
// in memory; bytes past the archive's end, or that cannot be read, are
// written as 0xFF. Returns false as soon as a write fails.
bool copy_blocks(File archive, std::uint64_t offset, std::uint64_t count, File out) {
  unsigned char block[kCopyBlockSize];
  bool readable = true;
  while (count > 0) {
    const std::size_t step =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyBlockSize));
    const std::size_t got = readable ? read_at(archive, offset, block, step) : 0;
    if (got < step) {
      // Once a read comes up short, every later byte is past the end too.
      std::memset(block + got, kUnreadableByte, step - got);
      readable = false;
    }
    if (!write_all(out, block, step)) return false;
    offset += step;
    count -= step;
  }
  return true;
}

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

// Opens (creating it, one level, when missing) the directory to unpack into.
bool open_target_directory(const char* path, Directory* target) {
  return make_directory(path) && open_directory(path, target);
}

// The names that --test has seen unpacking create so far, to find repeats
// without allocating: a block gives at most kMaxEntries entries.
struct NamesSeen {
  ShownName names[kMaxEntries];
  std::size_t count;
};

bool repeats_earlier(const NamesSeen& seen, std::string_view name, NameEncoding encoding) {
  for (std::size_t i = 0; i < seen.count; ++i) {
    if (same_file_name(shown_name_text(seen.names[i]), name, encoding)) return true;
  }
  return false;
}

// Writes one line on `err` for each thing unpacking would do wrong with
// `entry` in an archive of `length` bytes; returns true if it wrote any.
bool check_entry(const ArchiveEntry& entry, const ShownName& shown, bool unicode,
                 std::uint64_t length, NamesSeen* seen, std::FILE* err) {
  const std::string_view name = shown_name_text(shown);
  bool reported = false;
  if (!is_creatable_name(entry, name, unicode)) {
    write_name_line(err, unicode, name, "not a plain file name; unpacking would refuse it");
    reported = true;
  } else if (repeats_earlier(*seen, name, unicode ? NameEncoding::kUtf8 : NameEncoding::kSystem)) {
    write_name_line(err, unicode, name,
                    "repeats an earlier name; unpacking would replace its file");
    reported = true;
  } else if (seen->count < kMaxEntries) {
    seen->names[seen->count++] = shown;
  }
  const std::uint64_t outside = bytes_past_end(entry, length);
  if (outside > 0) {
    char what[128];
    std::snprintf(what, sizeof what,
                  "%llu of its %d bytes lie past the end of the archive;"
                  " unpacking would write them as 0xFF",
                  static_cast<unsigned long long>(outside), static_cast<int>(entry.size));
    write_name_line(err, unicode, name, what);
    reported = true;
  }
  return reported;
}

// Ends a run that the command line alone decides: help, version or a
// mistake in the options.
int finish_from_command_line(ParseStatus status, const Options& options, std::string_view program,
                             const Console& console) {
  if (status == ParseStatus::kHelp) {
    write_message(console.out, kHelpText);
    return kExitSuccess;
  }
  if (status == ParseStatus::kVersion) {
    const std::string_view version = parex_version();
    std::fprintf(console.out, "parex %.*s\n", static_cast<int>(version.size()), version.data());
    return kExitSuccess;
  }
  const bool unknown = status == ParseStatus::kUnknownOption;
  const char* after = unknown                                ? ""
                      : status == ParseStatus::kMissingValue ? " needs a value"
                                                             : " takes no value";
  std::fprintf(console.err, "parex: %s%s%.*s%s\n", unknown ? "unknown option " : "option ",
               options.bad_option_is_long ? "--" : "-", static_cast<int>(options.bad_option.size()),
               options.bad_option.data(), after);
  write_usage(console.err, program);
  return kExitOpenFailure;
}

}  // namespace

std::size_t format_listing_line(const ArchiveEntry& entry, std::string_view shown,
                                bool mask_controls, char (&line)[kListingLineCapacity]) {
  std::size_t length = copy_name(shown.substr(0, kMaxShownNameLength), mask_controls, line);
  // Padded by the entry's own bytes: one column for each code page 932 byte.
  const std::size_t padding =
      entry.name_length < kNameColumnWidth ? kNameColumnWidth - entry.name_length : 0;
  std::memset(line + length, ' ', padding);
  length += padding;
  const int tail = std::snprintf(line + length, sizeof line - length, " start=%8x size=%8x\n",
                                 static_cast<unsigned>(entry.start),
                                 static_cast<unsigned>(static_cast<std::uint32_t>(entry.size)));
  return tail > 0 ? length + static_cast<std::size_t>(tail) : length;
}

namespace {

// The check of the archive's bytes that holds on every system, read as code
// page 932 whatever the system's own code page.
bool is_plain_cp932_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // No code page 932 character has a slash or a colon as its second byte, so
  // a lead byte never shields them: the file system would read a separator.
  if (name.find_first_of("/:") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (is_cp932_lead_byte(byte)) {
      ++i;  // the next byte is part of this character, even a 0x5C
    } else if (byte == '\\') {
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  return is_plain_cp932_name(name) && !is_reserved_name(name, NameEncoding::kSystem);
}

bool is_creatable_name(const ArchiveEntry& entry, std::string_view shown, bool unicode) {
  if (!unicode) return is_plain_file_name(entry_name(entry));
  // A decoded name reaches the system as Unicode, never in its byte code
  // page: the system's reading of the decoded form is the one that counts.
  return is_plain_cp932_name(entry_name(entry)) && is_plain_unicode_name(shown);
}

std::uint64_t bytes_past_end(const ArchiveEntry& entry, std::uint64_t length) {
  if (entry.size <= 0) return 0;
  const std::uint64_t end = std::uint64_t{entry.start} + static_cast<std::uint64_t>(entry.size);
  return end <= length ? 0 : end - std::max<std::uint64_t>(entry.start, length);
}

bool copy_entry_data(File archive, std::uint64_t start, std::int32_t size, File out,
                     CopyMethod method) {
  if (size <= 0) return true;
  const auto count = static_cast<std::uint64_t>(size);
  // The system copies what it can of the part inside the archive. Whatever it
  // leaves goes through blocks from where it stopped: the bytes past the
  // archive's end, everything where it cannot copy between these two files,
  // and the rest after a failed read or write, which the blocks meet again
  // and so turn into 0xFF or a failed write exactly as they would alone.
  const std::uint64_t copied =
      method == CopyMethod::kKernelFirst ? copy_range(archive, start, out, count) : 0;
  return copy_blocks(archive, start + copied, count - copied, out);
}

int extract_entry(File archive, const ArchiveEntry& entry, const ShownName& shown,
                  const Unpacking& unpacking, std::FILE* err) {
  File out = kNoFile;
  const OutputOpen opened = is_creatable_name(entry, shown_name_text(shown), unpacking.unicode)
                                ? create_output(shown.bytes, archive, unpacking, &out)
                                : OutputOpen::kFailed;
  if (opened == OutputOpen::kExists) {
    write_name_line(err, unpacking.unicode, shown_name_text(shown), "exists; not replaced");
    return kExitSuccess;
  }
  if (opened != OutputOpen::kOpened) {
    write_cannot_open(err, unpacking.unicode);
    return kExitOpenFailure;
  }
  if (!copy_entry_data(archive, entry.start, entry.size, out, CopyMethod::kKernelFirst)) {
    write_write_failed(err, unpacking.unicode);
    close_file(out);
    return kExitWriteFailure;
  }
  if (!close_file(out)) {
    write_write_failed(err, unpacking.unicode);
    return kExitWriteFailure;
  }
  return kExitSuccess;
}

namespace {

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
    char line[kListingLineCapacity];
    const std::size_t line_length =
        format_listing_line(entry, shown_name_text(shown), console.out_is_terminal, line);
    write_text(console.out, unicode, {line, line_length});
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
    return finish_from_command_line(parsed, options, program_name(argc, argv), console);
  }
  if (options.archive == nullptr) {
    write_usage(console.err, program_name(argc, argv));
    return kExitOpenFailure;
  }
  if (options.unicode && !cp932_conversion_available()) {
    write_message(console.err, "parex: this system cannot convert code page 932 names\n");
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

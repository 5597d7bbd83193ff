#include "extractor/extractor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace parex {

namespace {

// Entry data move through this many bytes at a time, whatever the entry's size.
constexpr std::size_t kCopyBlockSize = 64 * 1024;
// What a byte that cannot be read from the archive becomes.
constexpr unsigned char kUnreadableByte = 0xFF;

void write_message(std::FILE* err, std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), err);
}

void write_usage(std::FILE* err, std::string_view program) {
  if (program.empty()) program = kDefaultProgramName;
  std::fputs("Usage: ", err);
  std::fwrite(program.data(), 1, program.size(), err);
  std::fputs(" file \n", err);
}

bool is_control_byte(unsigned char byte) { return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F; }

// First byte of a two-byte character in code page 932.
bool is_cp932_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Creates the output file for `name`. A file that did not exist is new,
// empty and regular, so it needs no check. Any other is opened without
// truncating, refused when it is no regular file or is the archive itself,
// and only then cut to length 0, so the archive is never truncated while it
// is read.
bool create_output(const char* name, File archive, File* out) {
  if (create_new_file(name, out)) return true;
  if (!open_for_writing_untruncated(name, out)) return false;
  if (!is_regular_file(*out) || same_file(*out, archive) || !truncate_to_empty(*out)) {
    close_file(*out);
    return false;
  }
  return true;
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

}  // namespace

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

std::size_t format_listing_line(const ArchiveEntry& entry, bool mask_controls,
                                char (&line)[kListingLineCapacity]) {
  char name[kMaxNameLength + 1];
  std::memcpy(name, entry.name, entry.name_length + 1);
  if (mask_controls) {
    for (std::size_t i = 0; i < entry.name_length; ++i) {
      if (is_control_byte(static_cast<unsigned char>(name[i]))) name[i] = '?';
    }
  }
  const int length = std::snprintf(line, sizeof line, "%-14s start=%8x size=%8x\n", name,
                                   static_cast<unsigned>(entry.start),
                                   static_cast<unsigned>(static_cast<std::uint32_t>(entry.size)));
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

bool is_plain_file_name(std::string_view name) {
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
  return !is_reserved_name(name);
}

int extract_entry(File archive, const ArchiveEntry& entry, std::FILE* err) {
  File out = kNoFile;
  if (!is_plain_file_name(entry_name(entry)) || !create_output(entry.name, archive, &out)) {
    write_message(err, kCannotOpenMessage);
    return kExitOpenFailure;
  }
  if (!copy_entry_data(archive, entry.start, entry.size, out, CopyMethod::kKernelFirst)) {
    write_message(err, kWriteFailedMessage);
    close_file(out);
    return kExitWriteFailure;
  }
  if (!close_file(out)) {
    write_message(err, kWriteFailedMessage);
    return kExitWriteFailure;
  }
  return kExitSuccess;
}

int run_parex(int argc, const char* const* argv, const Console& console) {
  if (argc < 2 || argv[1] == nullptr) {
    write_usage(console.err, program_name(argc, argv));
    return kExitOpenFailure;
  }
  File archive = kNoFile;
  if (!open_archive(argv[1], &archive)) {
    write_message(console.err, kCannotOpenMessage);
    return kExitOpenFailure;
  }
  unsigned char block[kDirectoryBlockSize];
  const std::size_t block_size = read_at(archive, 0, block, sizeof block);
  // A length that cannot be measured counts as 0; only the low 32 bits reach
  // the scan, whose arithmetic is modulo 2^32.
  std::uint64_t length = 0;
  if (!file_length(archive, &length)) length = 0;

  DirectoryScan scan = begin_directory(block, block_size, static_cast<std::uint32_t>(length));
  ArchiveEntry entry;
  int status = kExitSuccess;
  while (status == kExitSuccess && read_directory(&scan, &entry)) {
    char line[kListingLineCapacity];
    const std::size_t line_length = format_listing_line(entry, console.out_is_terminal, line);
    std::fwrite(line, 1, line_length, console.out);
    status = extract_entry(archive, entry, console.err);
  }
  close_file(archive);
  return status;
}

}  // namespace parex

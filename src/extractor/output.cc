#include "extractor/output.h"

#include <algorithm>
#include <cstring>

#include "extractor/names.h"
#include "extractor/report.h"

namespace parex {

namespace {

// Entry data move through this many bytes at a time, whatever the entry's size.
constexpr std::size_t kCopyBlockSize = 64 * 1024;
// What a byte that cannot be read from the archive becomes.
constexpr unsigned char kUnreadableByte = 0xFF;

// The block that entry data pass through: one per process, outside the
// stack, so a small stack limit unpacks like any other run.
unsigned char copy_block[kCopyBlockSize];

// Puts a new file in place of the existing file `*out` of `name`, which has
// other names: `*out` is closed and its name removed, so the other names
// keep their bytes. A name that is taken again before the new file is
// created is refused.
OutputOpen replace_file(const char* name, NameEncoding encoding, const Unpacking& unpacking,
                        File* out) {
  close_file(*out);
  if (!remove_name(unpacking.target, name, encoding)) return OutputOpen::kFailed;
  const OutputOpen created =
      open_output(unpacking.target, name, encoding, OutputMode::kCreateOnly, out);
  return created == OutputOpen::kOpened ? created : OutputOpen::kFailed;
}

// Creates the output file for `name` in the target directory. A file that
// did not exist is new, empty and regular, so it needs no check; under
// --no-clobber nothing else is touched. Any other is opened without
// truncating and refused when it is no regular file or is the archive
// itself, so the archive is never truncated while it is read. A file with
// other names is replaced by a new one; a file of one name is cut to length
// 0 and written in place.
OutputOpen create_output(const char* name, File archive, const Unpacking& unpacking, File* out) {
  const NameEncoding encoding = unpacking.unicode ? NameEncoding::kUtf8 : NameEncoding::kSystem;
  const OutputOpen created =
      open_output(unpacking.target, name, encoding, OutputMode::kCreateOnly, out);
  if (created == OutputOpen::kOpened || unpacking.no_clobber) return created;
  if (open_output(unpacking.target, name, encoding, OutputMode::kOpenExisting, out) !=
      OutputOpen::kOpened) {
    return OutputOpen::kFailed;
  }
  if (!is_regular_file(*out) || same_file(*out, archive)) {
    close_file(*out);
    return OutputOpen::kFailed;
  }
  if (has_other_names(*out)) return replace_file(name, encoding, unpacking, out);
  if (!truncate_to_empty(*out)) {
    close_file(*out);
    return OutputOpen::kFailed;
  }
  return OutputOpen::kOpened;
}

// Copies `count` bytes from `offset` in the archive to `out` through a block
// in memory; bytes past the archive's end, or that cannot be read, are
// written as 0xFF. Returns false as soon as a write fails.
bool copy_blocks(File archive, std::uint64_t offset, std::uint64_t count, File out) {
  bool readable = true;
  while (count > 0) {
    const std::size_t step =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyBlockSize));
    const std::size_t got = readable ? read_at(archive, offset, copy_block, step) : 0;
    if (got < step) {
      // Once a read comes up short, every later byte is past the end too.
      std::memset(copy_block + got, kUnreadableByte, step - got);
      readable = false;
    }
    if (!write_all(out, copy_block, step)) return false;
    offset += step;
    count -= step;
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

bool open_target_directory(const char* path, Directory* target) {
  if (path == nullptr) return open_current_directory(target);
  // A directory that parex has just made is its own: a link in its place is
  // a swap by someone else. One that existed is taken as the user named it.
  const DirectoryMade made = make_directory(path);
  if (made == DirectoryMade::kFailed) return false;
  const LinkRule links = made == DirectoryMade::kCreated ? LinkRule::kRefuse : LinkRule::kFollow;
  return open_directory(path, links, target);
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

int write_entry_data(File archive, const ArchiveEntry& entry, File out, bool unicode,
                     std::FILE* err) {
  if (copy_entry_data(archive, entry.start, entry.size, out, CopyMethod::kKernelFirst)) {
    return kExitSuccess;
  }
  write_write_failed(err, unicode);
  return kExitWriteFailure;
}

}  // namespace parex

#include "extractor/output.h"

#include "extractor/names.h"
#include "extractor/report.h"

namespace parex {

namespace {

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

}  // namespace

bool copy_entry_data(File archive, std::uint64_t start, std::int32_t size, File out,
                     CopyMethod method) {
  if (size <= 0) return true;
  return copy_file_data(archive, start, static_cast<std::uint64_t>(size), out, method,
                        ShortRead::kFillWithFF) == CopyResult::kCopied;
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

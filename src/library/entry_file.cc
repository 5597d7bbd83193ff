#include "library/entry_file.h"

#include "library/names.h"

namespace parex {

namespace {

// Cuts the existing file `*out` to length 0 so it is written where it stands.
OutputOpen rewrite_in_place(File* out) {
  if (truncate_to_empty(*out)) return OutputOpen::kOpened;
  close_file(*out);
  return OutputOpen::kFailed;
}

// True if writing the existing file `out` where it stands reaches no bytes
// but its own: it has no other name, and it is not where standard output
// goes (`parex A.PAR > A.TXT`), or the listing would land in the entry.
bool writes_only_itself(File out, const Unpacking& unpacking) {
  return !has_other_names(out) && !same_file(out, unpacking.standard_output);
}

// Creates the output file for `name` in the target directory. A file that
// did not exist is new, empty and regular, so it needs no check; under
// --no-clobber nothing else is touched. Any other is opened for writing
// without cutting it, so a file parex may not write is refused and keeps
// its bytes, and refused when it is no regular file or is the archive
// itself. It is then replaced by a new file: where names may change while
// it is open, a rename between the open and any check could have put
// another file of someone else's under the name, so no check is trusted.
// Only where the system keeps its names fixed while it is open, or where
// the folder lets no name be removed (then only whoever may write the folder
// could swap the name), is a file that writes only itself cut and written
// in place.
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
  if (names_stay_while_open() && writes_only_itself(*out, unpacking)) {
    return rewrite_in_place(out);
  }
  switch (replace_output(unpacking.target, name, encoding, out)) {
    case Replaced::kReplaced:
      return OutputOpen::kOpened;
    case Replaced::kNameKept:
      if (writes_only_itself(*out, unpacking)) return rewrite_in_place(out);
      close_file(*out);
      return OutputOpen::kFailed;
    case Replaced::kFailed:
      break;
  }
  return OutputOpen::kFailed;
}

}  // namespace

bool copy_entry_data(File archive, std::uint64_t start, std::int32_t size, File out,
                     CopyMethod method) {
  if (size <= 0) return true;
  return copy_file_data(archive, start, static_cast<std::uint64_t>(size), out, method,
                        ShortRead::kFillWithFF) == CopyResult::kCopied;
}

bool open_target_directory(const char* path, Directory* target, NameEncoding encoding) {
  if (path == nullptr) return open_current_directory(target);
  // A directory that parex has just made is its own: a link in its place is
  // a swap by someone else. One that existed is taken as the user named it.
  const DirectoryMade made = make_directory(path, encoding);
  if (made == DirectoryMade::kFailed) return false;
  const LinkRule links = made == DirectoryMade::kCreated ? LinkRule::kRefuse : LinkRule::kFollow;
  return open_directory(path, links, target, encoding);
}

EntryFile write_entry_file(File archive, const ArchiveEntry& entry, const ShownName& shown,
                           const Unpacking& unpacking) {
  if (!is_creatable_name(entry, shown_name_text(shown), unpacking.unicode)) {
    return EntryFile::kNameRefused;
  }
  File out = kNoFile;
  const OutputOpen opened = create_output(shown.bytes, archive, unpacking, &out);
  if (opened == OutputOpen::kExists) return EntryFile::kKept;
  if (opened != OutputOpen::kOpened) return EntryFile::kNotCreated;
  if (!copy_entry_data(archive, entry.start, entry.size, out, CopyMethod::kKernelFirst)) {
    close_file(out);
    return EntryFile::kWriteFailed;
  }
  return close_file(out) ? EntryFile::kWritten : EntryFile::kWriteFailed;
}

}  // namespace parex

#include "extractor/output.h"

#include "extractor/names.h"
#include "extractor/report.h"

namespace parex {

namespace {

// Why an entry's file is not written, after its name on a terminal.
constexpr std::string_view kNotPlainName = "not a plain file name; not created";
constexpr std::string_view kCannotBeCreated = "cannot be created: ";
constexpr std::string_view kExistsUnwritable = "exists and cannot be written: ";
constexpr std::string_view kLink = "a link, not a regular file; not replaced";
constexpr std::string_view kNotRegular = "not a regular file; not replaced";
constexpr std::string_view kOtherName = "the short name of a file of another name; not replaced";
constexpr std::string_view kIsTheArchive = "is the archive being read; not replaced";
constexpr std::string_view kCannotBeEmptied = "exists and cannot be emptied: ";
constexpr std::string_view kCannotBeReplaced = "cannot be replaced: ";
constexpr std::string_view kNameTakenAgain =
    "the name was taken again while it was replaced; nothing written";
constexpr std::string_view kOtherNamesKept =
    "has other names and cannot be replaced: its folder lets no name be removed";
constexpr std::string_view kStandardOutputKept =
    "is where standard output goes and cannot be replaced: its folder lets no name be removed";
constexpr std::string_view kCannotBeWritten = "cannot be written: ";
constexpr std::string_view kClosedAtStart = "was closed when parex started";
// The target directory's, after its path.
constexpr std::string_view kCannotBeOpened = "cannot be opened: ";

// Why open_output did not open the name: a refusal of its own, or the
// system's reason after `failed`, read at once, before another call.
Failure refusal_of(OutputOpen opened, std::string_view failed) {
  switch (opened) {
    case OutputOpen::kLink:
      return {kLink, kNoReason};
    case OutputOpen::kNotRegular:
      return {kNotRegular, kNoReason};
    case OutputOpen::kOtherName:
      return {kOtherName, kNoReason};
    case OutputOpen::kOpened:
    case OutputOpen::kExists:
    case OutputOpen::kFailed:
      break;
  }
  return {failed, last_system_error()};
}

// Cuts the existing file `*out` to length 0 so it is written where it stands.
OutputOpen rewrite_in_place(File* out, Failure* why) {
  if (truncate_to_empty(*out)) return OutputOpen::kOpened;
  *why = {kCannotBeEmptied, last_system_error()};
  close_file(*out);
  return OutputOpen::kFailed;
}

// True if writing the existing file `out`, of which `facts` tell, where it
// stands reaches no bytes but its own: it has no other name, and it is not
// where standard output goes (`parex A.PAR > A.TXT`), or the listing would
// land in the entry.
bool writes_only_itself(File out, const FileFacts& facts, const Unpacking& unpacking) {
  return !facts.other_names && !same_file(out, unpacking.standard_output);
}

// Why a file that does not write only itself is kept when its name cannot
// be removed.
std::string_view why_kept(const FileFacts& facts) {
  return facts.other_names ? kOtherNamesKept : kStandardOutputKept;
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
// in place. On kFailed, `*why` tells why, taken where it failed.
OutputOpen create_output(const char* name, const UnpackSource& archive, const Unpacking& unpacking,
                         File* out, Failure* why) {
  const NameEncoding encoding = unpacking.unicode ? NameEncoding::kUtf8 : NameEncoding::kSystem;
  const OutputOpen created =
      open_output(unpacking.target, name, encoding, OutputMode::kCreateOnly, out);
  if (created == OutputOpen::kOpened) return created;
  if (created != OutputOpen::kExists) {
    *why = refusal_of(created, kCannotBeCreated);
    return OutputOpen::kFailed;
  }
  if (unpacking.no_clobber) return created;
  const OutputOpen existing =
      open_output(unpacking.target, name, encoding, OutputMode::kOpenExisting, out);
  if (existing != OutputOpen::kOpened) {
    *why = refusal_of(existing, kExistsUnwritable);
    return OutputOpen::kFailed;
  }
  // One look at the file tells all that is checked and kept of it.
  FileFacts facts;
  if (!file_facts(*out, &facts)) {
    *why = {kExistsUnwritable, last_system_error()};
    close_file(*out);
    return OutputOpen::kFailed;
  }
  if (!facts.regular || same_identity(facts.identity, archive.identity)) {
    *why = {facts.regular ? kIsTheArchive : kNotRegular, kNoReason};
    close_file(*out);
    return OutputOpen::kFailed;
  }
  if (names_stay_while_open() && writes_only_itself(*out, facts, unpacking)) {
    return rewrite_in_place(out, why);
  }
  switch (replace_output(unpacking.target, name, encoding, facts, out)) {
    case Replaced::kReplaced:
      return OutputOpen::kOpened;
    case Replaced::kNameKept:
      if (writes_only_itself(*out, facts, unpacking)) return rewrite_in_place(out, why);
      *why = {why_kept(facts), kNoReason};
      close_file(*out);
      return OutputOpen::kFailed;
    case Replaced::kNameTaken:
      *why = {kNameTakenAgain, kNoReason};
      return OutputOpen::kFailed;
    case Replaced::kFailed:
      *why = {kCannotBeReplaced, last_system_error()};
      return OutputOpen::kFailed;
  }
  return OutputOpen::kFailed;
}

}  // namespace

bool copy_entry_data(File archive, std::uint64_t start, std::int32_t size, const CopyTarget& out,
                     Copier* copier) {
  if (size <= 0) return true;
  return copy_file_data(archive, start, static_cast<std::uint64_t>(size), out,
                        ShortRead::kFillWithFF, copier) == CopyResult::kCopied;
}

bool open_target_directory(const char* path, Directory* target, Failure* why,
                           NameEncoding encoding) {
  if (path == nullptr) {
    if (open_current_directory(target)) return true;
    *why = {kCannotBeOpened, last_system_error()};
    return false;
  }
  // A directory that parex has just made is its own: a link in its place is
  // a swap by someone else. One that existed is taken as the user named it.
  const DirectoryMade made = make_directory(path, encoding);
  if (made == DirectoryMade::kFailed) {
    *why = {kCannotBeCreated, last_system_error()};
    return false;
  }
  const LinkRule links = made == DirectoryMade::kCreated ? LinkRule::kRefuse : LinkRule::kFollow;
  if (open_directory(path, links, target, encoding)) return true;
  *why = {kCannotBeOpened, last_system_error()};
  return false;
}

EntryFile write_entry_file(const UnpackSource& archive, const ArchiveEntry& entry,
                           const ShownName& shown, const Unpacking& unpacking, Failure* why) {
  if (!is_creatable_name(entry, shown_name_text(shown), unpacking.unicode)) {
    *why = {kNotPlainName, kNoReason};
    return EntryFile::kNameRefused;
  }
  File out = kNoFile;
  const OutputOpen opened = create_output(shown.bytes, archive, unpacking, &out, why);
  if (opened == OutputOpen::kExists) return EntryFile::kKept;
  if (opened != OutputOpen::kOpened) return EntryFile::kNotCreated;
  // Every way of making the file leaves it empty, at its start.
  const CopyTarget target{out, OutputKind::kRegularFile, 0};
  if (!copy_entry_data(archive.file, entry.start, entry.size, target, archive.copier)) {
    *why = {kCannotBeWritten, last_system_error()};
    close_file(out);
    return EntryFile::kWriteFailed;
  }
  // A write the system put off can fail at the close (a full disk on a
  // network file system).
  if (!close_file(out)) {
    *why = {kCannotBeWritten, last_system_error()};
    return EntryFile::kWriteFailed;
  }
  return EntryFile::kWritten;
}

int extract_entry(const UnpackSource& archive, const ArchiveEntry& entry, const ShownName& shown,
                  const Unpacking& unpacking, std::FILE* err) {
  const std::string_view name = shown_name_text(shown);
  Failure why{kNotPlainName, kNoReason};
  switch (write_entry_file(archive, entry, shown, unpacking, &why)) {
    case EntryFile::kWritten:
      return kExitSuccess;
    case EntryFile::kKept:
      write_name_line(err, unpacking.unicode, name, "exists; not replaced");
      return kExitSuccess;
    case EntryFile::kNameRefused:
    case EntryFile::kNotCreated:
      write_cannot_open(err, unpacking.unicode, Subject::kEntry, name, why);
      return kExitOpenFailure;
    case EntryFile::kWriteFailed:
      break;
  }
  write_write_failed(err, unpacking.unicode, Subject::kEntry, name, why);
  return kExitWriteFailure;
}

int write_entry_data(const UnpackSource& archive, const ArchiveEntry& entry, File out,
                     OutputKind kind, bool unicode, std::FILE* err) {
  CopyTarget target{out, kind, kUnknownPosition};
  // Where a file takes the bytes, the way the system copies them depends
  // on where its position stands.
  if (kind == OutputKind::kRegularFile && !file_position(out, &target.position)) {
    target.position = kUnknownPosition;
  }
  if (copy_entry_data(archive.file, entry.start, entry.size, target, archive.copier)) {
    return kExitSuccess;
  }
  // A standard output closed at the start has no file behind it: the
  // system's reason for the write (a bad descriptor) would not say so.
  const Failure failed = out.handle == kNoFile.handle
                             ? Failure{kClosedAtStart, kNoReason}
                             : Failure{kCannotBeWritten, last_system_error()};
  write_write_failed(err, unicode, Subject::kEntry, kStandardOutputName, failed);
  return kExitWriteFailure;
}

}  // namespace parex

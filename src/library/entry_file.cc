#include "library/entry_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "library/names.h"

namespace parex {

namespace {

// Why an entry's file is not written, after its name on a terminal.
constexpr std::string_view kNotPlainName = "not a plain file name; not created";
// A name of code page 932 that the system's own code page (not 932) cannot
// create from its bytes, though its decoded form is a plain name (English
// for the user of a Western system, who may read no Japanese message).
constexpr std::string_view kNeedsUnicodeName =
    "the system's code page cannot create this name; -U unpacks it under its Unicode name";
constexpr std::string_view kReadsAsOption =
    "begins with \"-\", which a command line would read as an option;"
    " --force unpacks it all the same";
constexpr std::string_view kExistsUnwritable = "exists and cannot be written: ";
constexpr std::string_view kLink = "a link, not a regular file; not replaced";
constexpr std::string_view kOtherName = "the short name of a file of another name; not replaced";
constexpr std::string_view kIsTheArchive = "is the archive being read; not replaced";
constexpr std::string_view kCannotBeEmptied = "exists and cannot be emptied: ";
constexpr std::string_view kNameTakenAgain =
    "the name was taken again while it was replaced; nothing written";
constexpr std::string_view kOtherNamesKept =
    "has other names and cannot be replaced: its folder lets no name be removed";
constexpr std::string_view kStandardOutputKept =
    "is where standard output goes and cannot be replaced: its folder lets no name be removed";
constexpr std::string_view kClosedAtStart = "was closed when parex started";
// What a file that replaced an existing one could not keep of it.
constexpr std::string_view kAccessListNotKept = "replaced, but its access list was not kept: ";
constexpr std::string_view kAttributesNotKept =
    "replaced, but its extended attributes were not kept: ";
constexpr std::string_view kNeitherKept =
    "replaced, but its access list and extended attributes were not kept: ";

// Why open_output did not open the name: a refusal of its own, or the
// system's reason after `failed`, read at once, before another call.
Failure failure_of_open(OutputOpen opened, std::string_view failed) {
  switch (opened) {
    case OutputOpen::kLink:
      return {kLink, kNoReason};
    case OutputOpen::kNotRegular:
      return {kNotRegularNotReplacedText, kNoReason};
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
// in place. On kFailed, `*why` tells why, taken where it failed; on
// kOpened, `*not_kept` what the new file could not keep of the one it
// replaced.
OutputOpen create_output(const char* name, NameEncoding encoding, const UnpackSource& archive,
                         const Unpacking& unpacking, File* out, Failure* why, NotKept* not_kept) {
  const OutputOpen created =
      open_output(unpacking.target, name, encoding, OutputMode::kCreateOnly, out);
  if (created == OutputOpen::kOpened) return created;
  if (created != OutputOpen::kExists) {
    *why = failure_of_open(created, kCannotBeCreatedText);
    return OutputOpen::kFailed;
  }
  if (unpacking.no_clobber) return created;
  const OutputOpen existing =
      open_output(unpacking.target, name, encoding, OutputMode::kOpenExisting, out);
  if (existing != OutputOpen::kOpened) {
    *why = failure_of_open(existing, kExistsUnwritable);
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
    *why = {facts.regular ? kIsTheArchive : kNotRegularNotReplacedText, kNoReason};
    close_file(*out);
    return OutputOpen::kFailed;
  }
  if (names_stay_while_open() && writes_only_itself(*out, facts, unpacking)) {
    return rewrite_in_place(out, why);
  }
  switch (replace_output(unpacking.target, name, encoding, facts, out, not_kept)) {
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
      *why = {kCannotBeReplacedText, last_system_error()};
      return OutputOpen::kFailed;
  }
  return OutputOpen::kFailed;
}

// Why the file that replaced an existing one is written without some of
// what the old one held, of which `not_kept` tells; false if it kept it
// all.
bool why_not_kept(const NotKept& not_kept, Failure* why) {
  if (!not_kept.access_list && !not_kept.attributes) return false;
  const std::string_view what = !not_kept.attributes    ? kAccessListNotKept
                                : !not_kept.access_list ? kAttributesNotKept
                                                        : kNeitherKept;
  *why = {what, not_kept.error};
  return true;
}

// Tells `*left`, when asked, which file `out` is (after a failure whose
// reason is taken already).
void tell_left_file(File out, FileIdentity* left) {
  if (left == nullptr) return;
  FileFacts facts;
  *left = file_facts(out, &facts) ? facts.identity : FileIdentity{};
}

// True if `shown`, refused as its bytes, is a name that -U would create:
// the system reads its bytes in a code page other than 932 (one where a
// 0x5C after a lead byte is a backslash, or a byte is no character), while
// its decoded form is a plain name.
bool unicode_would_create(const ShownEntry& shown) {
  return !shown.decoded && is_creatable_name(show_entry(shown.entry, true));
}

}  // namespace

bool copy_entry_data(const ArchiveSource& archive, std::uint64_t start, std::int32_t size,
                     const CopyTarget& out, Copier* copier) {
  if (size <= 0) return true;
  const auto count = static_cast<std::uint64_t>(size);
  const CopyResult copied =
      is_in_memory(archive)
          ? copy_memory_data(archive.memory.bytes, archive.memory.length, start, count, out.file,
                             copier)
          : copy_file_data(archive.file, start, count, out, ShortRead::kFillWithFF, copier);
  return copied == CopyResult::kCopied;
}

EntryRead locate_entry_read(const ArchiveEntry& entry, std::uint64_t archive_length,
                            std::uint64_t offset, std::size_t length) {
  const std::uint64_t size = entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0;
  if (length == 0 || offset >= size) return {entry.start, 0, 0};
  // Within both the entry and `length`, below 2^31 as every entry's size.
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
  const std::uint64_t start = entry.start + offset;
  const std::uint64_t held = start < archive_length ? archive_length - start : 0;
  const auto from_archive = static_cast<std::size_t>(std::min<std::uint64_t>(count, held));
  return {start, from_archive, count - from_archive};
}

std::size_t read_entry_at(const ArchiveSource& archive, const ArchiveEntry& entry,
                          std::uint64_t offset, void* buffer, std::size_t length) {
  // A file's length is what a read of it finds: it is read to its end.
  const std::uint64_t archive_length = is_in_memory(archive) ? archive.memory.length : UINT64_MAX;
  const EntryRead read = locate_entry_read(entry, archive_length, offset, length);
  const std::size_t count = read.from_archive + read.fill;
  const std::size_t got = read.from_archive > 0 ? read_source_at(archive, read.archive_offset,
                                                                 buffer, read.from_archive)
                                                : 0;
  // As unpacking writes them: what cannot be read lies past the end, 0xFF.
  // Nothing to read leaves `buffer` alone: it may be null then.
  if (count > got) std::memset(static_cast<unsigned char*>(buffer) + got, 0xFF, count - got);
  return count;
}

bool refuses_entry_name(const ShownEntry& shown, bool option_names, Failure* why) {
  if (!is_creatable_name(shown)) {
    *why = {unicode_would_create(shown) ? kNeedsUnicodeName : kNotPlainName, kNoReason};
    return true;
  }
  // The file would be a trap for the next command line that names the
  // folder's files: `parex *` there would read it as an option.
  if (!option_names && name_reads_as_option(shown_name_text(shown.shown))) {
    *why = {kReadsAsOption, kNoReason};
    return true;
  }
  return false;
}

std::size_t replacing_entry(const ArchiveEntry* entries, std::size_t count, std::size_t k,
                            bool unicode, TextCodePage page, bool option_names) {
  const ShownEntry shown = show_entry(entries[k], unicode, page);
  for (std::size_t later = k + 1; later < count; ++later) {
    const ShownEntry other = show_entry(entries[later], unicode, page);
    Failure why{};
    // A refused name is no file, so it replaces none.
    if (is_same_created_name(shown_name_text(shown.shown), shown_name_text(other.shown),
                             shown.decoded) &&
        !refuses_entry_name(other, option_names, &why)) {
      return later;
    }
  }
  return count;
}

bool open_target_directory(const char* path, Directory* target, Failure* why,
                           NameEncoding encoding) {
  if (path == nullptr) {
    if (open_current_directory(target)) return true;
    *why = {kCannotBeOpenedText, last_system_error()};
    return false;
  }
  // A directory that parex has just made is its own: a link in its place is
  // a swap by someone else. One that existed is taken as the user named it.
  const DirectoryMade made = make_directory(path, encoding);
  if (made == DirectoryMade::kFailed) {
    *why = {kCannotBeCreatedText, last_system_error()};
    return false;
  }
  const LinkRule links = made == DirectoryMade::kCreated ? LinkRule::kRefuse : LinkRule::kFollow;
  if (open_directory(path, links, target, encoding)) return true;
  *why = {kCannotBeOpenedText, last_system_error()};
  return false;
}

EntryFile write_entry_file(const UnpackSource& archive, const ShownEntry& shown,
                           const Unpacking& unpacking, Failure* why, FileIdentity* left) {
  const ArchiveEntry& entry = shown.entry;
  if (refuses_entry_name(shown, unpacking.option_names, why)) return EntryFile::kNameRefused;
  File out = kNoFile;
  NotKept not_kept{};
  const OutputOpen opened = create_output(shown.shown.bytes, encoding_of(shown.decoded), archive,
                                          unpacking, &out, why, &not_kept);
  if (opened == OutputOpen::kExists) return EntryFile::kKept;
  if (opened != OutputOpen::kOpened) return EntryFile::kNotCreated;
  // Every way of making the file leaves it empty, at its start.
  const CopyTarget target{out, OutputKind::kRegularFile, 0};
  if (!copy_entry_data({archive.file, archive.memory}, entry.start, entry.size, target,
                       archive.copier)) {
    *why = {kCannotBeWrittenText, last_system_error()};
    tell_left_file(out, left);
    close_file(out);
    return EntryFile::kWriteFailed;
  }
  tell_left_file(out, left);
  // A write the system put off can fail at the close (a full disk on a
  // network file system).
  if (!close_file(out)) {
    *why = {kCannotBeWrittenText, last_system_error()};
    return EntryFile::kWriteFailed;
  }
  return why_not_kept(not_kept, why) ? EntryFile::kWrittenNotAllKept : EntryFile::kWritten;
}

bool remove_entry_file(const ShownEntry& entry, const Unpacking& unpacking,
                       const FileIdentity& left) {
  return remove_written_file(unpacking.target, entry.shown.bytes, encoding_of(entry.decoded), left);
}

bool write_entry_bytes(const UnpackSource& archive, const ArchiveEntry& entry, File out,
                       OutputKind kind, Failure* why) {
  CopyTarget target{out, kind, kUnknownPosition};
  // Where a file takes the bytes, the way the system copies them depends
  // on where its position stands.
  if (kind == OutputKind::kRegularFile && !file_position(out, &target.position)) {
    target.position = kUnknownPosition;
  }
  if (copy_entry_data({archive.file, archive.memory}, entry.start, entry.size, target,
                      archive.copier))
    return true;
  // A standard output closed at the start has no file behind it: the
  // system's reason for the write (a bad descriptor) would not say so.
  *why = out.handle == kNoFile.handle ? Failure{kClosedAtStart, kNoReason}
                                      : Failure{kCannotBeWrittenText, last_system_error()};
  return false;
}

}  // namespace parex

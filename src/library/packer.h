// The packer: writes a new archive that holds given files, laid out so that
// unpacking gives each of them back under its stored name. The archive is
// written to a temporary file beside it and renamed over it only when
// complete, so a failure leaves an existing archive as it was. It writes to
// no stream: it tells its caller of each file as it is stored and how the
// packing ended, which the program lists and reports and the library turns
// into a status.
#ifndef PAREX_LIBRARY_PACKER_H_
#define PAREX_LIBRARY_PACKER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "archive/archive.h"
#include "library/archive_start.h"
#include "library/copy_data.h"
#include "library/failure.h"
#include "library/unicode_names.h"
#include "platform/platform.h"

namespace parex {

/// An entry of the archive being edited that an edit stores again: its
/// bytes as unpacking gives them (0xFF past the archive's end) and its
/// record, whose name fields stand where its name has no form that -c
/// writes (an empty one).
struct KeptEntry {
  ArchiveEntry entry;
  DirectoryRecord record;
};

/// One file to store.
struct PackedFile {
  const char* path;       ///< where its data are read from, encoded as the request says; named
                          ///< in messages
  std::string_view name;  ///< the stored name: the bytes its record is to give back
  /// nullptr: `path` is opened as it leads, links followed, as the user named
  /// it. Otherwise the file's plain name in the request's folder, where it is
  /// read only as the regular file that unpacking would have written there.
  const char* name_in_folder = nullptr;
  /// nullptr: a file, as above. Otherwise its data are this entry's of the
  /// request's `edited` archive, and `path` names that archive.
  const KeptEntry* kept = nullptr;
  /// With `kept`: true when `name` is the entry's own, stored as it stands
  /// even where -c would refuse it (a repeated name, one that unpacking
  /// refuses); false when the edit gave it a new name, checked as -c checks
  /// one.
  bool name_kept = false;
};

/// The most files a request to pack hands over: one more than an archive
/// holds reaches the packer, which refuses it as too many; later ones are
/// not looked at.
inline constexpr std::size_t kMostFilesToPack = kMaxEntries + 1;

/// The files that a caller hands the packer and the room their stored names
/// are made in (see add_file_to_pack).
struct FilesToPack {
  PackedFile files[kMostFilesToPack];
  char names[kMostFilesToPack][kMaxShownNameLength];
};

/// What to write.
struct CreateRequest {
  const char* archive;                ///< the archive to write; see `replace_any_file`
  std::span<const PackedFile> files;  ///< stored in this order
  NameEncoding path_encoding;         ///< how `archive` and the files' paths are encoded
  bool unicode;      ///< stored names are text of `code_page` and are shown, checked and
                     ///< compared in their UTF-8 form, as unpacking with --unicode would (-U)
  CopyMethod copy;   ///< how data reach the archive; both methods write the same bytes
  CopyBlock* block;  ///< the caller's, that the data pass through where the system does not
                     ///< copy: one per thread that packs
  Directory folder = kCurrentDirectory;  ///< where the files' `name_in_folder` are
  /// false: a regular file at `archive` is replaced only if it is empty or
  /// an archive (is_replaceable_archive). true (--force): whatever regular
  /// file stands there is replaced.
  bool replace_any_file = false;
  /// nullptr for -c. For an edit: the archive at `archive`, open for
  /// reading, that the files' kept entries are read from; it must stand
  /// there as a regular file (and by the rule above, an archive), and the
  /// new one takes its access bits, owner and access list. The packer closes
  /// it (and sets it to kNoFile) just before the rename, as Windows renames
  /// no file over one that is held open. A new name is then checked against
  /// no other (the edit has checked it as its rule says).
  File* edited = nullptr;
  TextCodePage code_page = TextCodePage::kCp932;  ///< what names are text of with `unicode`
};

/// One file as it is stored, told just before its data are copied: what
/// unpacking will see of it.
struct StoredFile {
  std::size_t index;             ///< its place among the request's files
  ShownEntry entry;              ///< its entry as the scan reads it from the new directory, and
                                 ///< its name as unpacking shows and creates it
  std::uint64_t size;            ///< the file's own bytes
  std::uint64_t stored;          ///< the bytes unpacking gives back for it (see stored_size)
  std::uint64_t archive_length;  ///< the length of the whole new archive
  std::uint64_t all_files_size;  ///< the bytes of all the files to store together
  bool anew;                     ///< false for an entry an edit keeps as it was, name and bytes
};

/// Who is told of each file as it is stored: `stored`, called with
/// `context`; nobody when it is nullptr. `bytes_done`, when given, counts
/// the files' bytes as they are copied (see Copier), for watching a long
/// copy from another thread.
struct PackWatch {
  void (*stored)(const StoredFile& file, void* context) = nullptr;
  void* context = nullptr;
  std::atomic<std::uint64_t>* bytes_done = nullptr;
};

/// Why a packing ended: each is one failure, about one of the files to
/// store (the first group) or about the archive (the second).
enum class PackFailure {
  kNone,                   ///< the archive stands complete under its name
  kFileCannotOpen,         ///< a file to store cannot be opened (with the system's error)
  kFileNotRegular,         ///< a file to store is no regular file
  kFileIsTheArchive,       ///< a file to store is the file at the archive's path
  kFileCannotRead,         ///< a file to store cannot be read (with the system's error)
  kFileShrank,             ///< a file to store became shorter while it was read
  kNameRefused,            ///< a stored name that no record holds, that unpacking would refuse,
                           ///< or that repeats an earlier one (see `PackOutcome::refusal`)
  kDoesNotFit,             ///< a limit of the format (see `PackOutcome::refusal`)
  kArchiveNotRegular,      ///< what stands at the archive's path is no regular file
  kNotAnArchive,           ///< without `replace_any_file`: the file at the archive's path is
                           ///< neither empty nor an archive
  kArchiveUnreadable,      ///< without `replace_any_file`: the file at the archive's path
                           ///< cannot be read to tell (with the system's error)
  kCannotCreate,           ///< nothing stands at the archive's path and no file can be created
                           ///< there: a path that names no file (""), a missing folder (with
                           ///< the system's error)
  kCannotCreateTemporary,  ///< no temporary file can be made beside the file that stands at
                           ///< the archive's path (with the system's error)
  kCannotWrite,    ///< writing, flushing or closing the temporary file failed (with the error)
  kCannotReplace,  ///< renaming the temporary file over the archive failed (with the error)
};

/// True if `failure` is about the archive rather than one of the files.
inline bool is_about_the_archive(PackFailure failure) {
  return failure >= PackFailure::kArchiveNotRegular;
}

/// How a packing ended.
struct PackOutcome {
  PackFailure failure;  ///< kNone once the archive stands complete
  std::size_t file;     ///< the index of the file to store that a failure is about
  int error;            ///< the system's error number where the failure has one, else
                        ///< kNoReason
  /// With kNameRefused and kDoesNotFit: why, worded by pack_rules (the text
  /// that follows the file's path in its line), as the page words it too.
  std::string_view refusal;
};

/// The rule by which a regular file at the archive's path is replaced: the
/// open `file` must be regular (else kArchiveNotRegular) and, unless
/// `replace_any_file`, empty or an archive (is_replaceable_archive, names
/// read as -U reads them with `unicode`, as text of `page`; else
/// kNotAnArchive). Reads its start into `*start` when it looks. kNone when
/// it may be replaced.
PackFailure check_replaced_file(File file, bool unicode, bool replace_any_file, ArchiveStart* start,
                                TextCodePage page = TextCodePage::kCp932);

/// Writes the archive that `request` asks for, telling `watch` of each file
/// as it is stored, and writes nothing anywhere but the archive. On failure
/// the archive's path stays as it was and no temporary file is left behind.
PackOutcome pack_archive(const CreateRequest& request, PackWatch watch = {});

/// Converts the UTF-8 name `name` into `page` (code page 932 by default) in
/// `bytes`, as -U stores it, and stores its length in `*length`. Returns
/// false if it does not convert or fit, or converts into bytes that
/// unpacking with -U would decode to another name: a converter may turn a
/// character into one that decodes to another (U+203E into 0x7E, a tilde;
/// U+00A5 into 0x5C, a backslash), and the file would then come back under
/// another name, or not at all.
bool exact_code_page_name(std::string_view name, TextCodePage page,
                          char (&bytes)[kMaxShownNameLength], std::size_t* length);

/// A stored name as a caller gives it, in `*stored`: `name` as it stands,
/// or with `unicode` (`name` in UTF-8) its exact form in `page`
/// (exact_code_page_name), made in `room`. A UTF-8 name longer than
/// kMaxShownNameLength has no form of kMaxNameLength bytes (no byte of one
/// comes from more than kMaxUtf8CharLength bytes of UTF-8), so it stays as
/// it is and the packer refuses it as too long. Returns false if the name
/// has no exact form.
bool stored_name_form(std::string_view name, bool unicode, TextCodePage page,
                      char (&room)[kMaxShownNameLength], std::string_view* stored);

/// Sets file `k` of `*files` (k < kMostFilesToPack) to be read from `path`,
/// encoded as `encoding` says, and stored under the last component of that
/// path in its stored_name_form, made in `files->names[k]`. Returns false
/// if the name has no exact form.
bool add_file_to_pack(FilesToPack* files, std::size_t k, const char* path, NameEncoding encoding,
                      bool unicode, TextCodePage page);

}  // namespace parex

#endif  // PAREX_LIBRARY_PACKER_H_

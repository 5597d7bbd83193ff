// The packer: writes a new archive that holds given files, laid out so that
// unpacking gives each of them back under its stored name. The archive is
// written to a temporary file beside it and renamed over it only when
// complete, so a failure leaves an existing archive as it was.
#ifndef PAREX_LIBRARY_PACKER_H_
#define PAREX_LIBRARY_PACKER_H_

#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>

#include "extractor/listing.h"
#include "extractor/report.h"
#include "library/copy_data.h"
#include "library/unicode_names.h"
#include "platform/platform.h"

namespace parex {

/// One file to store.
struct PackedFile {
  const char* path;       ///< where its data are read from, encoded as the request says; named
                          ///< in messages
  std::string_view name;  ///< the stored name: the bytes its record is to give back
  /// nullptr: `path` is opened as it leads, links followed, as the user named
  /// it. Otherwise the file's plain name in the request's folder, where it is
  /// read only as the regular file that unpacking would have written there.
  const char* name_in_folder = nullptr;
};

/// What to write, and how to show it.
struct CreateRequest {
  const char* archive;                ///< the archive to write; see `replace_any_file`
  std::span<const PackedFile> files;  ///< stored in this order
  NameEncoding path_encoding;         ///< how `archive` and the files' paths are encoded
  bool unicode;         ///< stored names are code page 932 and are shown, checked and compared
                        ///< in their UTF-8 form, as unpacking with --unicode would (-U)
  ListingForm listing;  ///< what each stored file gets on standard output, as unpacking lists it
  CopyMethod copy;      ///< how data reach the archive; both methods write the same bytes
  Directory folder = kCurrentDirectory;  ///< where the files' `name_in_folder` are
  /// false: a regular file at `archive` is replaced only if it is empty or
  /// an archive (is_replaceable_archive). true (--force): whatever regular
  /// file stands there is replaced.
  bool replace_any_file = false;
};

/// Writes the archive that `request` asks for, listing each stored file on
/// `console.out` as unpacking lists it, and writing a note on `console.err` for
/// each file that comes back from unpacking with its padding. Returns
/// kExitSuccess once the archive stands complete under its name; otherwise
/// writes one line on `console.err` naming the file and why, leaves the archive's
/// path as it was and no temporary file behind, and returns kExitOpenFailure
/// (a file at the archive's path that is no archive, a file that cannot be
/// read, a name that cannot be stored, a limit of the format) or
/// kExitWriteFailure (the archive cannot be written).
int create_archive(const CreateRequest& request, const Console& console);

/// Converts the UTF-8 name `name` into code page 932 in `cp932`, as -U
/// stores it, and stores its length in `*length`. Returns false if it does
/// not convert or fit, or converts into bytes that unpacking with -U would
/// decode to another name: a converter may turn a character into one that
/// decodes to another (U+203E into 0x7E, a tilde; U+00A5 into 0x5C, a
/// backslash), and the file would then come back under another name, or not
/// at all.
bool exact_cp932_name(std::string_view name, char (&cp932)[kMaxShownNameLength],
                      std::size_t* length);

/// What kind of failure ended a packing, for a caller that tells it in its
/// own words (the library).
enum class PackProblem {
  kNone,          ///< the archive stands complete
  kFileUnopened,  ///< a file to store cannot be opened, is no regular file, or is the archive
  kFileUnread,    ///< a file to store cannot be read, or became shorter while read
  kNameRefused,   ///< a stored name no record holds, that unpacking would refuse, or repeated
  kDoesNotFit,    ///< a limit of the format: too many files, or too large
  kArchiveNotAnArchive,  ///< without `replace_any_file`: the file at the archive's path is
                         ///< neither empty nor an archive
  kArchiveUnreadable,    ///< without `replace_any_file`: the file at the archive's path
                         ///< cannot be read to tell
  kArchiveNotCreated,    ///< what stands at the archive's path is no regular file, or no
                         ///< temporary file can be made beside it
  kArchiveNotWritten,    ///< writing, flushing or renaming the temporary file failed
};

/// How a packing ended.
struct PackOutcome {
  int status;           ///< as create_archive returns it
  PackProblem problem;  ///< kNone with kExitSuccess
  std::size_t file;     ///< the index of the file a problem with a file to store is about
};

/// Writes the archive that `request` asks for as create_archive does, but
/// writes nothing anywhere but the archive: no listing, no note, no line.
PackOutcome create_archive_quietly(const CreateRequest& request);

}  // namespace parex

#endif  // PAREX_LIBRARY_PACKER_H_

// Editing an archive in place: replacing or adding files (-u), deleting the
// entries that patterns match (--delete) and renaming entries (--rename).
// An edit writes what -c would write from the archive's entries as
// unpacking gives them, in their order, with the change made: its own
// entries go to the packer as kept entries, read from the archive itself,
// and the packer writes the new archive beside it as -c does. It writes to
// no stream: the outcome says what happened.
#ifndef PAREX_LIBRARY_EDIT_H_
#define PAREX_LIBRARY_EDIT_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "library/packer.h"
#include "library/patterns.h"

namespace parex {

/// Which edit.
enum class EditKind {
  kUpdate,  ///< each file replaces the last entry of its stored name, or is added at the end
  kDelete,  ///< every entry whose shown name one of the patterns matches goes
  kRename,  ///< each pair's old entry (the last of that name) takes the new name
};

/// One rename: `old_name` as the entry is shown (its Unicode form under
/// `unicode`), `new_name` as it is to be stored (text of the request's
/// code page under `unicode`, as -U stores a name).
struct RenamePair {
  std::string_view old_name;
  std::string_view new_name;
};

/// What to edit.
struct EditRequest {
  const char* archive;         ///< the archive, which must stand and be one (see `force`)
  NameEncoding path_encoding;  ///< how `archive` and the files' paths are encoded
  bool unicode;                ///< names are text of `code_page`, shown in their UTF-8 form (-U)
  bool force;                  ///< edit whatever regular file stands there, as -c's --force
  CopyMethod copy;             ///< how data reach the new archive
  CopyBlock* block;            ///< the caller's, that the data pass through (CreateRequest)
  EditKind kind;
  std::span<const PackedFile> files;  ///< kUpdate: each file's path and stored name, as -c
                                      ///< makes them
  Selection* patterns;                ///< kDelete: its includes are the patterns; it marks
                                      ///< which matched
  std::span<const RenamePair> pairs;  ///< kRename: applied in order
  TextCodePage code_page = TextCodePage::kCp932;  ///< what names are text of with `unicode`
};

/// Why an edit ended.
enum class EditFailure {
  kNone,            ///< the new archive stands complete under its name
  kCannotOpen,      ///< the archive cannot be opened (with the system's error)
  kNotReplaceable,  ///< no regular file stands there, or no archive (see `pack`)
  kFileRefused,     ///< kUpdate: file `item`'s stored name cannot be stored (see `refusal`)
  kNoMatch,         ///< kDelete: a pattern matches no entry (the selection tells which)
  kOldMissing,      ///< kRename: no entry has pair `item`'s old name
  kNewRefused,      ///< kRename: pair `item`'s new name cannot be stored or another entry
                    ///< holds it (see `refusal`)
  kPackFailed,      ///< the packing failed: see `pack`, whose file is one of `packed`
};

/// How an edit ended.
struct EditOutcome {
  EditFailure failure;
  std::size_t item;                    ///< the file or pair a failure is about
  int error;                           ///< with kCannotOpen, the system's error
  std::string_view refusal;            ///< with kFileRefused and kNewRefused: why, as -c words it
  PackOutcome pack;                    ///< with kPackFailed
  std::span<const PackedFile> packed;  ///< what went to the packer, in the new order
};

/// Edits the archive as `request` asks, telling `watch` of each entry as it
/// is stored (StoredFile::anew false for one kept as it was). On failure the
/// archive stays as it was and no temporary file is left behind.
EditOutcome edit_archive(const EditRequest& request, PackWatch watch = {});

}  // namespace parex

#endif  // PAREX_LIBRARY_EDIT_H_

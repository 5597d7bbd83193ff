#include "library/packer.h"

#include <cstdint>

#include "archive/layout.h"
#include "library/archive_file.h"
#include "library/archive_kind.h"
#include "library/pack_rules.h"

namespace parex {

namespace {

constexpr unsigned char kPadding[kStartUnit] = {};

// How much of the archive is written before the system is asked to start
// writing it to the disk (see write_back_early).
constexpr std::uint64_t kWriteBackStep = std::uint64_t{8} << 20;

// Everything one run holds: the files' handles, sizes, records and shown
// names, the plan and the temporary file.
struct Packing {
  const CreateRequest* request;
  PackWatch watch;
  PackOutcome outcome;  ///< what ended the packing, or kNone
  File sources[kMaxEntries];
  std::size_t opened;  ///< sources[0 .. opened) are open
  std::uint64_t sizes[kMaxEntries];
  DirectoryRecord records[kMaxEntries];
  ShownName shown[kMaxEntries];
  LayoutPlan plan;
  ArchiveStart old_archive;  ///< the start of the file that stands at the archive's path
  bool archive_missing;      ///< nothing stands at the archive's path: the archive is created
  TemporaryFile temporary;
  bool temporary_made;         ///< the temporary file exists and must go on failure
  bool temporary_held;         ///< its folder is held and must be let go
  Copier copier;               ///< how they reach the temporary file
  std::uint64_t written_back;  ///< the temporary file's bytes before this were sent to the disk
};

// Records `failure` with file `k` (and the system's `error`); returns false,
// which ends the packing.
bool fail_file(Packing* packing, std::size_t k, PackFailure failure, int error = kNoReason) {
  packing->outcome.failure = failure;
  packing->outcome.file = k;
  packing->outcome.error = error;
  return false;
}

// Records `failure` with the archive (and the system's `error`); returns
// false, which ends the packing.
bool fail_archive(Packing* packing, PackFailure failure, int error = kNoReason) {
  packing->outcome.failure = failure;
  packing->outcome.error = error;
  return false;
}

// Records the refusal of file `k`, worded as `refusal`; returns false.
bool refuse_file(Packing* packing, std::size_t k, PackFailure failure, std::string_view refusal) {
  packing->outcome.refusal = refusal;
  return fail_file(packing, k, failure);
}

// Stores the name of the kept entry `k` as it stands.
void keep_name(Packing* packing, std::size_t k) {
  const PackedFile& file = packing->request->files[k];
  keep_stored_name(file.name, file.kept->record, packing->request->unicode, &packing->records[k],
                   &packing->shown[k], packing->request->code_page);
}

// Checks every stored name as unpacking would meet it, and splits it into
// its record's fields.
bool check_names(Packing* packing) {
  const std::span<const PackedFile> files = packing->request->files;
  if (files.size() > kMaxEntries) {
    return refuse_file(packing, kMaxEntries, PackFailure::kDoesNotFit,
                       layout_problem(LayoutStatus::kTooManyFiles));
  }
  // An edit checks its new names against the others itself.
  const bool editing = packing->request->edited != nullptr;
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (files[k].kept != nullptr && files[k].name_kept) {
      keep_name(packing, k);
      continue;
    }
    const std::string_view problem = check_stored_name(
        files[k].name, packing->request->unicode, {packing->shown, editing ? 0 : k},
        &packing->records[k], &packing->shown[k], packing->request->code_page);
    if (!problem.empty()) return refuse_file(packing, k, PackFailure::kNameRefused, problem);
  }
  return true;
}

// Opens file `k`: a path the user named wherever it leads, as other
// programs that read files do; a name in the request's folder only as the
// regular file it is there, so a link someone put in the folder cannot bring
// a file from elsewhere into the archive.
RegularOpen open_file(const Packing& packing, std::size_t k, File* source) {
  const CreateRequest& request = *packing.request;
  const PackedFile& file = request.files[k];
  if (file.name_in_folder != nullptr) {
    // Entries' names, as unpacking creates them: decoded with -U, else
    // their bytes.
    return open_regular_in(request.folder, file.name_in_folder, encoding_of(request.unicode),
                           source);
  }
  if (!open_path_for_reading(file.path, request.path_encoding, source)) {
    return RegularOpen::kFailed;
  }
  if (is_regular_file(*source)) return RegularOpen::kOpened;
  close_file(*source);
  return RegularOpen::kNotRegular;
}

// Opens file `k` and takes its size; `archive` is the file now at the
// archive's path, or kNoFile.
bool open_source(Packing* packing, std::size_t k, File archive) {
  File* source = &packing->sources[k];
  const KeptEntry* kept = packing->request->files[k].kept;
  if (kept != nullptr) {
    // Read from the edited archive, which stays open for the whole packing.
    *source = kNoFile;
    packing->opened = k + 1;
    packing->sizes[k] = kept->entry.size > 0 ? static_cast<std::uint64_t>(kept->entry.size) : 0;
    return true;
  }
  const RegularOpen opened = open_file(*packing, k, source);
  if (opened == RegularOpen::kFailed) {
    return fail_file(packing, k, PackFailure::kFileCannotOpen, last_system_error());
  }
  if (opened == RegularOpen::kNotRegular) {
    return fail_file(packing, k, PackFailure::kFileNotRegular);
  }
  packing->opened = k + 1;
  if (archive.handle != kNoFile.handle && same_file(*source, archive)) {
    return fail_file(packing, k, PackFailure::kFileIsTheArchive);
  }
  if (!file_length(*source, &packing->sizes[k])) {
    return fail_file(packing, k, PackFailure::kFileCannotRead, last_system_error());
  }
  return true;
}

// Checks the open file at the archive's path: only a regular file is
// replaced, and without --force only one that is empty or an archive, so
// that a text file named first by mistake is not lost.
bool check_old_archive(Packing* packing, File archive) {
  const PackFailure refused =
      check_replaced_file(archive, packing->request->unicode, packing->request->replace_any_file,
                          &packing->old_archive, packing->request->code_page);
  return refused == PackFailure::kNone || fail_archive(packing, refused);
}

// True if `path` ends in no name ("", "folder/"): no file can be created
// there, though a temporary file could be made in the folder it names.
bool names_no_file(const char* path, NameEncoding encoding) {
  const std::string_view whole = path;
  return last_component_offset(whole, encoding) == whole.size();
}

// Looks at the archive's path when nothing could be opened there, `error`
// telling why: a path where nothing stands is created, unless it names no
// file, which is refused before anything is listed, as a file that cannot
// be created. One that could not be opened for other reasons than that
// there is none cannot be told an archive, so it is not replaced.
bool check_no_archive(Packing* packing, int error) {
  const CreateRequest& request = *packing->request;
  packing->archive_missing = is_missing_file_error(error);
  if (names_no_file(request.archive, request.path_encoding)) {
    return fail_archive(packing, PackFailure::kCannotCreate, error);
  }
  if (packing->archive_missing || request.replace_any_file) return true;
  return fail_archive(packing, PackFailure::kArchiveUnreadable, error);
}

// Opens every file to store, refusing the archive itself among them.
bool open_sources(Packing* packing) {
  // Whatever stands at the archive's path is looked at, not changed; an
  // edit has it open already.
  const CreateRequest& request = *packing->request;
  const bool editing = request.edited != nullptr;
  File archive = editing ? *request.edited : kNoFile;
  const bool archive_exists =
      editing || open_path_for_reading(request.archive, request.path_encoding, &archive);
  bool opened = archive_exists ? check_old_archive(packing, archive)
                               : check_no_archive(packing, last_system_error());
  for (std::size_t k = 0; opened && k < request.files.size(); ++k) {
    opened = open_source(packing, k, archive);
  }
  if (archive_exists && !editing) close_file(archive);
  return opened;
}

bool plan(Packing* packing) {
  const LayoutResult result =
      plan_layout({packing->sizes, packing->request->files.size()}, &packing->plan);
  return result.status == LayoutStatus::kPlanned ||
         refuse_file(packing, result.file, PackFailure::kDoesNotFit, layout_problem(result.status));
}

// Copies file `k` to the temporary file's position, where its planned
// start is. A read that comes up short means the file shrank since its size
// was taken, or cannot be read.
bool copy_file_into_archive(Packing* packing, std::size_t k) {
  const KeptEntry* kept = packing->request->files[k].kept;
  const File source = kept != nullptr ? *packing->request->edited : packing->sources[k];
  const std::uint64_t size = packing->sizes[k];
  // Each file may lie on a file system of its own.
  forget_refusals(&packing->copier);
  const CopyTarget target{packing->temporary.file, OutputKind::kRegularFile,
                          packing->plan.starts[k]};
  // A kept entry's bytes are what unpacking gives: 0xFF past the end.
  const CopyResult copied =
      kept != nullptr
          ? copy_file_data(source, kept->entry.start, size, target, ShortRead::kFillWithFF,
                           &packing->copier)
          : copy_file_data(source, 0, size, target, ShortRead::kFails, &packing->copier);
  const int error = last_system_error();
  if (copied == CopyResult::kWriteFailed) {
    return fail_archive(packing, PackFailure::kCannotWrite, error);
  }
  if (copied == CopyResult::kReadFailed) {
    std::uint64_t now = 0;
    if (file_length(source, &now) && now < size) {
      return fail_file(packing, k, PackFailure::kFileShrank);
    }
    return fail_file(packing, k, PackFailure::kFileCannotRead, error);
  }
  return true;
}

// Tells the watch of file `k`, whose entry unpacking reads as `entry`.
void tell_stored(const Packing& packing, std::size_t k, const ArchiveEntry& entry) {
  if (packing.watch.stored == nullptr) return;
  std::uint64_t all_files_size = 0;
  for (std::size_t i = 0; i < packing.plan.count; ++i) all_files_size += packing.sizes[i];
  const StoredFile stored{
      k,
      {entry, packing.shown[k], packing.request->unicode, packing.request->code_page},
      packing.sizes[k],
      stored_size(packing.plan, k),
      packing.plan.length,
      all_files_size,
      !packing.request->files[k].name_kept};
  packing.watch.stored(stored, packing.watch.context);
}

// Asks the system to start writing to the disk what the temporary file
// holds up to byte `end` and has not yet been sent, once that comes to
// kWriteBackStep: the disk then writes while the next files are read, and
// the flush at the end finds little left. Smaller pieces would only cost
// calls (one per file of 4 KiB made packing 255 of them 1.7 times as long
// with its flush): the system gathers what is dirty into large writes of
// its own.
void write_back_early(Packing* packing, std::uint64_t end) {
  const std::uint64_t from = packing->written_back;
  if (end - from < kWriteBackStep) return;
  start_write_back(packing->temporary.file, from, end - from);
  packing->written_back = end;
}

// Writes the directory block and every file's data with its padding into
// the temporary file.
bool write_contents(Packing* packing) {
  thread_local unsigned char block[kDirectoryBlockSize];  // outside the stack, as the Packing
  const std::size_t count = packing->plan.count;
  encode_directory(packing->plan, {packing->records, count}, block);
  if (!write_all(packing->temporary.file, block, sizeof block)) {
    return fail_archive(packing, PackFailure::kCannotWrite, last_system_error());
  }
  packing->written_back = 0;
  // The entries come from the block as unpacking will read it; every
  // planned file reads back from it (the layout's tests prove so).
  DirectoryScan scan =
      begin_directory(block, sizeof block, static_cast<std::uint32_t>(packing->plan.length));
  ArchiveEntry entry;
  for (std::size_t k = 0; k < count && read_directory(&scan, &entry); ++k) {
    tell_stored(*packing, k, entry);
    if (!copy_file_into_archive(packing, k)) return false;
    const auto padding =
        static_cast<std::size_t>(stored_size(packing->plan, k) - packing->sizes[k]);
    if (!write_all(packing->temporary.file, kPadding, padding)) {
      return fail_archive(packing, PackFailure::kCannotWrite, last_system_error());
    }
    write_back_early(packing, packing->plan.starts[k] + stored_size(packing->plan, k));
  }
  return true;
}

// Writes the temporary file, flushes it to the disk and renames it over the
// archive. On failure the temporary file is left for the caller to remove.
bool write_archive(Packing* packing) {
  const CreateRequest& request = *packing->request;
  if (!create_temporary_beside(request.archive, request.path_encoding, &packing->temporary)) {
    // Where nothing stands, the archive itself is what cannot be created
    // (its folder is missing, say); beside a file, its replacement.
    return fail_archive(
        packing,
        packing->archive_missing ? PackFailure::kCannotCreate : PackFailure::kCannotCreateTemporary,
        last_system_error());
  }
  packing->temporary_made = true;
  packing->temporary_held = true;
  const File file = packing->temporary.file;
  if (request.edited != nullptr) take_owner_of(*request.edited, file);
  begin_copies(file, request.copy, request.block, &packing->copier);
  packing->copier.bytes_done = packing->watch.bytes_done;
  bool written = write_contents(packing);
  if (written && !flush_to_disk(file)) {
    written = fail_archive(packing, PackFailure::kCannotWrite, last_system_error());
  }
  // Closed in every case: a file still open cannot be renamed or removed
  // everywhere.
  const bool closed = close_file(file);
  if (written && !closed) {
    written = fail_archive(packing, PackFailure::kCannotWrite, last_system_error());
  }
  if (written && request.edited != nullptr) {
    close_file(*request.edited);
    *request.edited = kNoFile;
  }
  if (written && !rename_over(packing->temporary, request.archive)) {
    written = fail_archive(packing, PackFailure::kCannotReplace, last_system_error());
  }
  if (written) packing->temporary_made = false;
  return written;
}

}  // namespace

PackFailure check_replaced_file(File file, bool unicode, bool replace_any_file, ArchiveStart* start,
                                TextCodePage page) {
  if (!is_regular_file(file)) return PackFailure::kArchiveNotRegular;
  if (replace_any_file) return PackFailure::kNone;
  read_archive_start(file, start);
  return is_replaceable_archive(start->block, start->block_size, start->length, unicode, page)
             ? PackFailure::kNone
             : PackFailure::kNotAnArchive;
}

bool exact_code_page_name(std::string_view name, TextCodePage page,
                          char (&bytes)[kMaxShownNameLength], std::size_t* length) {
  if (!utf8_to_code_page(page, name, bytes, sizeof bytes, length)) return false;
  // Each byte decodes to at most three bytes of UTF-8.
  char decoded[3 * kMaxShownNameLength];
  const std::size_t decoded_length =
      decode_name_text({bytes, *length}, page, decoded, sizeof decoded);
  return std::string_view(decoded, decoded_length) == name;
}

bool stored_name_form(std::string_view name, bool unicode, TextCodePage page,
                      char (&room)[kMaxShownNameLength], std::string_view* stored) {
  *stored = name;
  if (!unicode || name.size() > kMaxShownNameLength) return true;
  std::size_t length = 0;
  if (!exact_code_page_name(name, page, room, &length)) return false;
  *stored = {room, length};
  return true;
}

bool add_file_to_pack(FilesToPack* files, std::size_t k, const char* path, NameEncoding encoding,
                      bool unicode, TextCodePage page) {
  const std::string_view whole = path;
  files->files[k] = PackedFile{path, {}, nullptr};
  std::string_view name = whole;
  // Not substr, whose check calls into the C++ runtime (docs/library.md).
  name.remove_prefix(last_component_offset(whole, encoding));
  return stored_name_form(name, unicode, page, files->names[k], &files->files[k].name);
}

PackOutcome pack_archive(const CreateRequest& request, PackWatch watch) {
  // 255 files' records and names (the copy block is the caller's): one per
  // thread, so threads pack at once, outside the stack, so a small stack
  // limit packs like any other run (its part of each thread's storage that
  // docs/library.md gives).
  thread_local Packing packing;
  packing.request = &request;
  packing.watch = watch;
  packing.outcome = PackOutcome{PackFailure::kNone, 0, kNoReason, {}};
  packing.opened = 0;
  packing.archive_missing = false;
  packing.temporary_made = false;
  packing.temporary_held = false;
  if (check_names(&packing) && open_sources(&packing) && plan(&packing)) write_archive(&packing);
  if (packing.temporary_made) remove_temporary(packing.temporary);
  if (packing.temporary_held) release_temporary(packing.temporary);
  for (std::size_t k = 0; k < packing.opened; ++k) {
    if (packing.sources[k].handle != kNoFile.handle) close_file(packing.sources[k]);
  }
  return packing.outcome;
}

}  // namespace parex

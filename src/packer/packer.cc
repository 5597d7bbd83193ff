#include "packer/packer.h"

#include <algorithm>
#include <cstdint>

#include "archive/layout.h"
#include "extractor/archive_file.h"
#include "extractor/archive_kind.h"
#include "extractor/unicode_names.h"
#include "packer/pack_rules.h"

namespace parex {

namespace {

// What the packer says, each after `parex: "FILE": `. Lines about a file to
// store name its path as given; lines about the archive name its path.
constexpr std::string_view kCannotOpen = "cannot be opened: ";
constexpr std::string_view kCannotRead = "cannot be read: ";
constexpr std::string_view kShrank = "became shorter while it was read";
constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kIsTheArchive = "is the archive being written";
constexpr std::string_view kArchiveNotRegular = "not a regular file; not replaced";
// A file at the archive's path that is no archive of this kind (a text
// file, an image, the operands of -c swapped by mistake), and one that
// cannot be read to tell, printed with the system's reason.
constexpr std::string_view kNotAnArchive = "not an archive of this kind; --force replaces it";
constexpr const char* kUnreadableFormat =
    "cannot be read to tell whether it is an archive (%s); --force replaces it";
constexpr std::string_view kCannotCreateTemporary = "cannot create a temporary file beside it: ";
constexpr std::string_view kCannotWrite = "cannot be written: ";
constexpr std::string_view kCannotReplace = "cannot be replaced: ";
// The note for a file that comes back with padding, printed with its sizes.
constexpr const char* kPaddingNoteFormat =
    "%llu bytes stored in %llu; unpacking gives the padding back";

constexpr unsigned char kPadding[kStartUnit] = {};

// How much of the archive is written before the system is asked to start
// writing it to the disk (see write_back_early).
constexpr std::uint64_t kWriteBackStep = std::uint64_t{8} << 20;

// Everything one run holds: the files' handles, sizes, records and shown
// names, the plan and the temporary file.
struct Packing {
  const CreateRequest* request;
  const Console* console;    ///< where listing lines and messages go; nullptr: nowhere
  PackProblem problem;       ///< what ended the packing, or kNone
  std::size_t problem_file;  ///< the file to store that `problem` is about
  File sources[kMaxEntries];
  std::size_t opened;  ///< sources[0 .. opened) are open
  std::uint64_t sizes[kMaxEntries];
  DirectoryRecord records[kMaxEntries];
  ShownName shown[kMaxEntries];
  LayoutPlan plan;
  ArchiveStart old_archive;  ///< the start of the file that stands at the archive's path
  TemporaryFile temporary;
  bool temporary_made;  ///< the temporary file exists and must go on failure
  bool temporary_held;  ///< its folder is held and must be let go
  CopyBlock block;      ///< what the files' bytes pass through where the system does not copy
  Copier copier;        ///< how they reach the temporary file
  std::uint64_t written_back;  ///< the temporary file's bytes before this were sent to the disk
};

bool paths_are_utf8(const Packing& packing) {
  return packing.request->path_encoding == NameEncoding::kUtf8;
}

// Records `problem` with file `k` and writes its line, naming the file by
// its path.
int report_file(Packing* packing, std::size_t k, PackProblem problem, std::string_view what,
                int error = kNoReason) {
  packing->problem = problem;
  packing->problem_file = k;
  if (packing->console != nullptr) {
    write_name_line(packing->console->err, paths_are_utf8(*packing),
                    packing->request->files[k].path, what, error);
  }
  return kExitOpenFailure;
}

// Records `problem` with the archive and writes its line, naming the
// archive by its path; returns `status`.
int report_archive(Packing* packing, PackProblem problem, std::string_view what,
                   int error = kNoReason, int status = kExitWriteFailure) {
  packing->problem = problem;
  if (packing->console != nullptr) {
    write_name_line(packing->console->err, paths_are_utf8(*packing), packing->request->archive,
                    what, error);
  }
  return status;
}

// Checks every stored name as unpacking would meet it, and splits it into
// its record's fields.
int check_names(Packing* packing) {
  const std::span<const PackedFile> files = packing->request->files;
  if (files.size() > kMaxEntries) {
    return report_file(packing, kMaxEntries, PackProblem::kDoesNotFit,
                       layout_problem(LayoutStatus::kTooManyFiles));
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string_view problem =
        check_stored_name(files[k].name, packing->request->unicode, {packing->shown, k},
                          &packing->records[k], &packing->shown[k]);
    if (!problem.empty()) return report_file(packing, k, PackProblem::kNameRefused, problem);
  }
  return kExitSuccess;
}

// Opens file `k`: a path the user named wherever it leads, as other
// programs that read files do; a name in the request's folder only as the
// regular file it is there, so a link someone put in the folder cannot bring
// a file from elsewhere into the archive.
RegularOpen open_file(const Packing& packing, std::size_t k, File* source) {
  const CreateRequest& request = *packing.request;
  const PackedFile& file = request.files[k];
  if (file.name_in_folder != nullptr) {
    return open_regular_in(request.folder, file.name_in_folder, request.path_encoding, source);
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
int open_source(Packing* packing, std::size_t k, File archive) {
  File* source = &packing->sources[k];
  const RegularOpen opened = open_file(*packing, k, source);
  if (opened == RegularOpen::kFailed) {
    return report_file(packing, k, PackProblem::kFileUnopened, kCannotOpen, last_system_error());
  }
  if (opened == RegularOpen::kNotRegular) {
    return report_file(packing, k, PackProblem::kFileUnopened, kNotRegular);
  }
  packing->opened = k + 1;
  if (archive.handle != kNoFile.handle && same_file(*source, archive)) {
    return report_file(packing, k, PackProblem::kFileUnopened, kIsTheArchive);
  }
  if (!file_length(*source, &packing->sizes[k])) {
    return report_file(packing, k, PackProblem::kFileUnread, kCannotRead, last_system_error());
  }
  return kExitSuccess;
}

// The refusal of a file at the archive's path that could not be opened for
// other reasons than that there is none: whether it is an archive cannot be
// told, so it is not replaced.
int report_unreadable_archive(Packing* packing, int error) {
  char reason[256];
  system_error_text(error, packing->request->path_encoding, reason, sizeof reason);
  char what[sizeof reason + 128];
  std::snprintf(what, sizeof what, kUnreadableFormat, reason);
  return report_archive(packing, PackProblem::kArchiveUnreadable, what, kNoReason,
                        kExitOpenFailure);
}

// Checks the open file at the archive's path: only a regular file is
// replaced, and without --force only one that is empty or an archive, so
// that a text file named first by mistake is not lost.
int check_old_archive(Packing* packing, File archive) {
  if (!is_regular_file(archive)) {
    return report_archive(packing, PackProblem::kArchiveNotCreated, kArchiveNotRegular);
  }
  if (packing->request->replace_any_file) return kExitSuccess;
  ArchiveStart& start = packing->old_archive;
  read_archive_start(archive, &start);
  if (is_replaceable_archive(start.block, start.block_size, start.length,
                             packing->request->unicode)) {
    return kExitSuccess;
  }
  return report_archive(packing, PackProblem::kArchiveNotAnArchive, kNotAnArchive, kNoReason,
                        kExitOpenFailure);
}

// Opens every file to store, refusing the archive itself among them.
int open_sources(Packing* packing) {
  // Whatever stands at the archive's path is looked at, not changed. A path
  // where nothing stands is written; the rename at the end tells whether it
  // can be.
  File archive = kNoFile;
  const bool archive_exists =
      open_path_for_reading(packing->request->archive, packing->request->path_encoding, &archive);
  int status = kExitSuccess;
  if (archive_exists) {
    status = check_old_archive(packing, archive);
  } else if (!packing->request->replace_any_file) {
    const int error = last_system_error();
    if (!is_missing_file_error(error)) status = report_unreadable_archive(packing, error);
  }
  for (std::size_t k = 0; status == kExitSuccess && k < packing->request->files.size(); ++k) {
    status = open_source(packing, k, archive);
  }
  if (archive_exists) close_file(archive);
  return status;
}

int plan(Packing* packing) {
  const LayoutResult result =
      plan_layout({packing->sizes, packing->request->files.size()}, &packing->plan);
  if (result.status == LayoutStatus::kPlanned) return kExitSuccess;
  return report_file(packing, result.file, PackProblem::kDoesNotFit, layout_problem(result.status));
}

// Copies file `k` to the temporary file's position, where its planned
// start is. A read that comes up short means the file shrank since its size
// was taken, or cannot be read.
int copy_data(Packing* packing, std::size_t k) {
  const File source = packing->sources[k];
  const std::uint64_t size = packing->sizes[k];
  // Each file may lie on a file system of its own.
  forget_refusals(&packing->copier);
  const CopyTarget target{packing->temporary.file, OutputKind::kRegularFile,
                          packing->plan.starts[k]};
  const CopyResult copied =
      copy_file_data(source, 0, size, target, ShortRead::kFails, &packing->copier);
  const int error = last_system_error();
  if (copied == CopyResult::kWriteFailed) {
    return report_archive(packing, PackProblem::kArchiveNotWritten, kCannotWrite, error);
  }
  if (copied == CopyResult::kReadFailed) {
    std::uint64_t now = 0;
    if (file_length(source, &now) && now < size) {
      return report_file(packing, k, PackProblem::kFileUnread, kShrank);
    }
    return report_file(packing, k, PackProblem::kFileUnread, kCannotRead, error);
  }
  return kExitSuccess;
}

// Prints file `k`'s listing line as unpacking prints it for `entry`, and
// the note when unpacking gives back more bytes than the file holds.
void list_file(const Packing& packing, std::size_t k, const ArchiveEntry& entry) {
  const bool unicode = packing.request->unicode;
  list_entry(*packing.console, packing.request->listing, false, entry, packing.shown[k], unicode,
             packing.plan.length, nullptr);
  const std::uint64_t stored = stored_size(packing.plan, k);
  if (stored != packing.sizes[k]) {
    char what[128];
    std::snprintf(what, sizeof what, kPaddingNoteFormat,
                  static_cast<unsigned long long>(packing.sizes[k]),
                  static_cast<unsigned long long>(stored));
    write_name_line(packing.console->err, unicode, shown_name_text(packing.shown[k]), what);
  }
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
int write_contents(Packing* packing) {
  thread_local unsigned char block[kDirectoryBlockSize];  // outside the stack, as the Packing
  const std::size_t count = packing->plan.count;
  encode_directory(packing->plan, {packing->records, count}, block);
  if (!write_all(packing->temporary.file, block, sizeof block)) {
    return report_archive(packing, PackProblem::kArchiveNotWritten, kCannotWrite,
                          last_system_error());
  }
  packing->written_back = 0;
  // The listing comes from the block as unpacking will read it; every
  // planned file reads back from it (the layout's tests prove so).
  DirectoryScan scan =
      begin_directory(block, sizeof block, static_cast<std::uint32_t>(packing->plan.length));
  ArchiveEntry entry;
  for (std::size_t k = 0; k < count && read_directory(&scan, &entry); ++k) {
    if (packing->console != nullptr) list_file(*packing, k, entry);
    const int status = copy_data(packing, k);
    if (status != kExitSuccess) return status;
    const auto padding =
        static_cast<std::size_t>(stored_size(packing->plan, k) - packing->sizes[k]);
    if (!write_all(packing->temporary.file, kPadding, padding)) {
      return report_archive(packing, PackProblem::kArchiveNotWritten, kCannotWrite,
                            last_system_error());
    }
    write_back_early(packing, packing->plan.starts[k] + stored_size(packing->plan, k));
  }
  return kExitSuccess;
}

// Writes the temporary file, flushes it to the disk and renames it over the
// archive. On failure the temporary file is left for the caller to remove.
int write_archive(Packing* packing) {
  const CreateRequest& request = *packing->request;
  if (!create_temporary_beside(request.archive, request.path_encoding, &packing->temporary)) {
    return report_archive(packing, PackProblem::kArchiveNotCreated, kCannotCreateTemporary,
                          last_system_error());
  }
  packing->temporary_made = true;
  packing->temporary_held = true;
  const File file = packing->temporary.file;
  begin_copies(file, request.copy, &packing->block, &packing->copier);
  int status = write_contents(packing);
  if (status == kExitSuccess && !flush_to_disk(file)) {
    status =
        report_archive(packing, PackProblem::kArchiveNotWritten, kCannotWrite, last_system_error());
  }
  // Closed in every case: a file still open cannot be renamed or removed
  // everywhere.
  const bool closed = close_file(file);
  if (status == kExitSuccess && !closed) {
    status =
        report_archive(packing, PackProblem::kArchiveNotWritten, kCannotWrite, last_system_error());
  }
  if (status == kExitSuccess && !rename_over(packing->temporary, request.archive)) {
    status = report_archive(packing, PackProblem::kArchiveNotWritten, kCannotReplace,
                            last_system_error());
  }
  if (status == kExitSuccess) packing->temporary_made = false;
  return status;
}

// Writes the archive that `request` asks for, listing and reporting on
// `console` unless it is nullptr.
PackOutcome pack(const CreateRequest& request, const Console* console) {
  // Some 160 KB with 255 files' records and names and the copy block: one
  // per thread, so threads pack at once, outside the stack, so a small stack
  // limit packs like any other run.
  thread_local Packing packing;
  packing.request = &request;
  packing.console = console;
  packing.problem = PackProblem::kNone;
  packing.problem_file = 0;
  packing.opened = 0;
  packing.temporary_made = false;
  packing.temporary_held = false;
  int status = check_names(&packing);
  if (status == kExitSuccess) status = open_sources(&packing);
  if (status == kExitSuccess) status = plan(&packing);
  if (status == kExitSuccess) status = write_archive(&packing);
  if (packing.temporary_made) remove_temporary(packing.temporary);
  if (packing.temporary_held) release_temporary(packing.temporary);
  for (std::size_t k = 0; k < packing.opened; ++k) close_file(packing.sources[k]);
  return PackOutcome{status, packing.problem, packing.problem_file};
}

}  // namespace

bool exact_cp932_name(std::string_view name, char (&cp932)[kMaxShownNameLength],
                      std::size_t* length) {
  if (!utf8_to_cp932(name, cp932, sizeof cp932, length)) return false;
  // Each code page 932 byte decodes to at most three bytes of UTF-8.
  char decoded[3 * kMaxShownNameLength];
  const std::size_t decoded_length = decode_cp932_text({cp932, *length}, decoded, sizeof decoded);
  return std::string_view(decoded, decoded_length) == name;
}

int create_archive(const CreateRequest& request, const Console& console) {
  return pack(request, &console).status;
}

PackOutcome create_archive_quietly(const CreateRequest& request) { return pack(request, nullptr); }

}  // namespace parex

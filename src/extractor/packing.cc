#include "extractor/packing.h"

#include <cstdio>

#include "extractor/progress.h"
#include "extractor/selection.h"

namespace parex {

namespace {

// The progress line of the packing: its drawing thread and what it shares
// with it, outside the stack.
ProgressMeter pack_progress;

// Where the listing of a packing goes.
struct PackingListing {
  const Console* console;
  ListingForm form;
  ProgressMeter* progress;
};

// Prints the listing line of a stored file as unpacking prints it for its
// entry, and the note when unpacking gives back more bytes than the file
// holds. Its data are copied next: the progress line is let go meanwhile,
// up to the next file's line (or the end of the packing).
void list_stored_file(const StoredFile& file, void* context) {
  const PackingListing& listing = *static_cast<const PackingListing*>(context);
  progress_hold(listing.progress);
  progress_set_total(listing.progress, file.all_files_size);
  if (file.anew) {
    list_entry(*listing.console, listing.form, false, file.entry, file.archive_length, nullptr);
  }
  if (file.stored != file.size) {
    char what[192];
    std::snprintf(what, sizeof what, user_format(listing.console->err, kPaddingNoteFormat),
                  static_cast<unsigned long long>(file.size),
                  static_cast<unsigned long long>(file.stored));
    write_name_line(listing.console->err, file.entry.decoded, shown_name_text(file.entry.shown),
                    what);
  }
  progress_release(listing.progress);
}

// What follows the name in the line of a failure that has a fixed text.
std::string_view failure_text(const PackOutcome& outcome) {
  switch (outcome.failure) {
    case PackFailure::kFileCannotOpen:
      return kCannotBeOpenedText;
    case PackFailure::kFileNotRegular:
      return kNotRegularText;
    case PackFailure::kFileIsTheArchive:
      return kIsTheArchiveText;
    case PackFailure::kFileCannotRead:
      return kCannotBeReadText;
    case PackFailure::kFileShrank:
      return kShrankText;
    case PackFailure::kNameRefused:
    case PackFailure::kDoesNotFit:
      return outcome.refusal;
    case PackFailure::kArchiveNotRegular:
      return kNotRegularNotReplacedText;
    case PackFailure::kNotAnArchive:
      return kNotAnArchiveText;
    case PackFailure::kCannotCreate:
      return kCannotBeCreatedText;
    case PackFailure::kCannotCreateTemporary:
      return kCannotCreateTemporaryText;
    case PackFailure::kCannotWrite:
      return kCannotBeWrittenText;
    case PackFailure::kCannotReplace:
      return kCannotBeReplacedText;
    case PackFailure::kNone:
    case PackFailure::kArchiveUnreadable:
      break;
  }
  return {};
}

// The exit status of a packing that ended with `failure`: a file at the
// archive's path that is no archive, an archive that cannot be created (as
// a file that cannot be created everywhere), or anything about the files to
// store, is one that cannot be opened; the rest about the archive, a failed
// write.
int exit_status_of(PackFailure failure) {
  switch (failure) {
    case PackFailure::kNone:
      return kExitSuccess;
    case PackFailure::kNotAnArchive:
    case PackFailure::kArchiveUnreadable:
    case PackFailure::kCannotCreate:
      return kExitOpenFailure;
    default:
      return is_about_the_archive(failure) ? kExitWriteFailure : kExitOpenFailure;
  }
}

// Writes the line of the failure that ended a packing of `request`, naming
// the file to store by its path, or the archive by its path.
void report_failure(const CreateRequest& request, const PackOutcome& outcome, std::FILE* err) {
  const bool utf8_paths = request.path_encoding == NameEncoding::kUtf8;
  const char* path =
      is_about_the_archive(outcome.failure) ? request.archive : request.files[outcome.file].path;
  if (outcome.failure == PackFailure::kNameRefused && request.files[outcome.file].kept != nullptr) {
    // A renamed entry: named by its new name, which the user gave.
    write_name_line(err, request.unicode, request.files[outcome.file].name, outcome.refusal);
    return;
  }
  if (outcome.failure != PackFailure::kArchiveUnreadable) {
    write_name_line(err, utf8_paths, path, failure_text(outcome), outcome.error);
    return;
  }
  // Whether it is an archive cannot be told, so it is not replaced; the
  // system's reason stands inside the line.
  char reason[256];
  system_error_text(outcome.error, request.path_encoding, reason, sizeof reason);
  char what[sizeof reason + 192];
  std::snprintf(what, sizeof what, user_format(err, kUnreadableArchiveFormat), reason);
  write_name_line(err, utf8_paths, path, what);
}

}  // namespace

int create_archive(const CreateRequest& request, ListingForm listing, const Console& console,
                   bool progress) {
  PackingListing shown{&console, listing, &pack_progress};
  // The total comes with the first file's line, once the packer has every
  // file's size; nothing is drawn before that line, which holds the meter.
  if (progress) progress_start(&pack_progress, console.err, 0);
  const PackOutcome outcome =
      pack_archive(request, {list_stored_file, &shown, progress_counter(&pack_progress)});
  progress_stop(&pack_progress);
  if (outcome.failure != PackFailure::kNone) report_failure(request, outcome, console.err);
  return exit_status_of(outcome.failure);
}

namespace {

// Writes the line of an edit's own refusal, before anything was packed.
int report_edit_refusal(const EditRequest& request, const EditOutcome& outcome, std::FILE* err) {
  const bool utf8 = request.path_encoding == NameEncoding::kUtf8;
  switch (outcome.failure) {
    case EditFailure::kCannotOpen:
      write_name_line(err, utf8, request.archive, kCannotBeOpenedText, outcome.error);
      break;
    case EditFailure::kFileRefused:
      write_name_line(err, utf8, request.files[outcome.item].path, outcome.refusal);
      break;
    case EditFailure::kNoMatch:
      report_unmatched_includes(*request.patterns, request.unicode, err);
      break;
    case EditFailure::kOldMissing:
      write_name_line(err, request.unicode, request.pairs[outcome.item].old_name, kNoSuchEntryText);
      break;
    case EditFailure::kNewRefused:
      write_name_line(err, request.unicode, request.pairs[outcome.item].new_name, outcome.refusal);
      break;
    case EditFailure::kNotReplaceable:
      write_name_line(err, utf8, request.archive, failure_text(outcome.pack));
      break;
    case EditFailure::kNone:
    case EditFailure::kPackFailed:
      break;
  }
  return kExitOpenFailure;
}

}  // namespace

int edit_archive_shown(const EditRequest& request, ListingForm listing, const Console& console) {
  PackingListing shown{&console, listing, &pack_progress};
  const EditOutcome outcome = edit_archive(request, {list_stored_file, &shown, nullptr});
  if (outcome.failure == EditFailure::kNone) return kExitSuccess;
  if (outcome.failure != EditFailure::kPackFailed) {
    return report_edit_refusal(request, outcome, console.err);
  }
  const CreateRequest packed{request.archive,   outcome.packed, request.path_encoding,
                             request.unicode,   request.copy,   request.block,
                             kCurrentDirectory, request.force};
  report_failure(packed, outcome.pack, console.err);
  return exit_status_of(outcome.pack.failure);
}

}  // namespace parex

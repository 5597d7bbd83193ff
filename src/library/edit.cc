#include "library/edit.h"

#include "archive/archive.h"
#include "library/archive_file.h"
#include "library/pack_rules.h"
#include "library/unicode_names.h"

namespace parex {

namespace {

// -u adds at most one file more than an archive holds (the packer refuses
// it by name) to the entries it has.
constexpr std::size_t kMostPacked = 2 * kMaxEntries + 1;

// One edit's state: the archive's entries and what goes to the packer, one
// per thread and outside the stack (its part of each thread's storage that
// docs/library.md gives).
struct Editing {
  const EditRequest* request;
  EditOutcome outcome;
  File archive;
  ArchiveStart start;
  KeptEntry kept[kMaxEntries];
  PackedFile packed[kMostPacked];
  std::size_t count;
};

bool fail(Editing* editing, EditFailure failure, std::size_t item, std::string_view refusal = {}) {
  editing->outcome.failure = failure;
  editing->outcome.item = item;
  editing->outcome.refusal = refusal;
  return false;
}

// Every entry of the archive as a kept one, in directory order.
void keep_entries(Editing* editing) {
  DirectoryScan scan = begin_scan(editing->start);
  ArchiveEntry entry;
  editing->count = 0;
  while (read_directory(&scan, &entry)) {
    const std::size_t k = editing->count++;
    KeptEntry& kept = editing->kept[k];
    kept.entry = entry;
    kept.record = load_record(editing->start.block + k * kRecordSize);
    editing->packed[k] =
        PackedFile{editing->request->archive, entry_name(kept.entry), nullptr, &kept, true};
  }
}

// The name of packed file `k` as unpacking shows and creates it.
ShownName shown_of(const Editing& editing, std::size_t k) {
  const EditRequest& request = *editing.request;
  return show_entry(entry_named(editing.packed[k].name), request.unicode, request.code_page).shown;
}

// The last packed file whose stored name is `name` (as bytes, or shown
// under -U with `shown`), or `count` when none is.
std::size_t last_named(const Editing& editing, std::string_view name, bool shown) {
  for (std::size_t k = editing.count; k-- > 0;) {
    const ShownName text = shown_of(editing, k);
    if (shown ? shown_name_text(text) == name : editing.packed[k].name == name) return k;
  }
  return editing.count;
}

// -u: each file's name is checked as -c checks it among the files; it
// takes the place of the last entry of its name, or comes after the last.
bool update(Editing* editing) {
  const EditRequest& request = *editing->request;
  ShownName given[kMostPacked];
  for (std::size_t k = 0; k < request.files.size(); ++k) {
    DirectoryRecord record;
    const std::string_view problem = check_stored_name(
        request.files[k].name, request.unicode, {given, k}, &record, &given[k], request.code_page);
    if (!problem.empty()) return fail(editing, EditFailure::kFileRefused, k, problem);
  }
  for (const PackedFile& file : request.files) {
    const std::size_t at = last_named(*editing, file.name, false);
    if (at == editing->count && editing->count == kMostPacked) break;
    if (at == editing->count) ++editing->count;
    editing->packed[at] = PackedFile{file.path, file.name, file.name_in_folder};
  }
  return true;
}

// --delete: every entry that a pattern matches goes; a pattern that
// matches none ends the edit.
bool remove_matched(Editing* editing) {
  Selection* patterns = editing->request->patterns;
  std::size_t kept = 0;
  for (std::size_t k = 0; k < editing->count; ++k) {
    const ShownName shown = shown_of(*editing, k);
    if (!is_selected(patterns, shown_name_text(shown)))
      editing->packed[kept++] = editing->packed[k];
  }
  editing->count = kept;
  for (std::size_t i = 0; i < patterns->include_count; ++i) {
    if (!patterns->include_matched[i]) return fail(editing, EditFailure::kNoMatch, i);
  }
  return true;
}

// The refusal of `name` as the new name of packed file `k`: one -c cannot
// store, or one that another entry holds.
std::string_view new_name_problem(const Editing& editing, std::size_t k, std::string_view name) {
  const bool unicode = editing.request->unicode;
  DirectoryRecord record;
  ShownName shown[kMostPacked];
  const std::string_view problem =
      check_stored_name(name, unicode, {}, &record, &shown[k], editing.request->code_page);
  if (!problem.empty()) return problem;
  for (std::size_t other = 0; other < editing.count; ++other) {
    if (other != k) shown[other] = shown_of(editing, other);
  }
  return held_by_another({shown, editing.count}, k, unicode) < editing.count ? kNameHeldText
                                                                             : std::string_view{};
}

// --rename: each pair in turn, on the entries as the pairs before left them.
bool rename_entries(Editing* editing) {
  const EditRequest& request = *editing->request;
  for (std::size_t i = 0; i < request.pairs.size(); ++i) {
    const RenamePair& pair = request.pairs[i];
    const std::size_t k = last_named(*editing, pair.old_name, request.unicode);
    if (k == editing->count) return fail(editing, EditFailure::kOldMissing, i);
    const std::string_view problem = new_name_problem(*editing, k, pair.new_name);
    if (!problem.empty()) return fail(editing, EditFailure::kNewRefused, i, problem);
    editing->packed[k].name = pair.new_name;
    editing->packed[k].name_kept = false;
  }
  return true;
}

bool apply_change(Editing* editing) {
  switch (editing->request->kind) {
    case EditKind::kUpdate:
      return update(editing);
    case EditKind::kDelete:
      return remove_matched(editing);
    case EditKind::kRename:
      return rename_entries(editing);
  }
  return false;
}

// Opens the archive and checks it as -c checks the file it replaces.
bool open_edited(Editing* editing) {
  const EditRequest& request = *editing->request;
  if (!open_path_for_reading(request.archive, request.path_encoding, &editing->archive)) {
    editing->outcome.error = last_system_error();
    return fail(editing, EditFailure::kCannotOpen, 0);
  }
  const PackFailure refused = check_replaced_file(editing->archive, request.unicode, request.force,
                                                  &editing->start, request.code_page);
  if (refused == PackFailure::kNone) return true;
  editing->outcome.pack = PackOutcome{refused, 0, kNoReason, {}};
  return fail(editing, EditFailure::kNotReplaceable, 0);
}

}  // namespace

EditOutcome edit_archive(const EditRequest& request, PackWatch watch) {
  thread_local Editing editing;
  editing.request = &request;
  editing.outcome = EditOutcome{EditFailure::kNone, 0, kNoReason, {}, {}, {}};
  editing.archive = kNoFile;
  editing.count = 0;
  if (open_edited(&editing)) {
    // By --force, a file that reads as no archive is edited as one.
    read_archive_start(editing.archive, &editing.start);
    keep_entries(&editing);
    if (apply_change(&editing)) {
      const CreateRequest pack{request.archive,       {editing.packed, editing.count},
                               request.path_encoding, request.unicode,
                               request.copy,          request.block,
                               kCurrentDirectory,     request.force,
                               &editing.archive,      request.code_page};
      editing.outcome.pack = pack_archive(pack, watch);
      if (editing.outcome.pack.failure != PackFailure::kNone) {
        fail(&editing, EditFailure::kPackFailed, 0);
      }
    }
  }
  editing.outcome.packed = {editing.packed, editing.count};
  if (editing.archive.handle != kNoFile.handle) close_file(editing.archive);
  return editing.outcome;
}

}  // namespace parex

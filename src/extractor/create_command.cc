#include "extractor/create_command.h"

#include <cstring>
#include <string_view>

#include "archive/archive.h"
#include "archive/layout.h"
#include "extractor/packing.h"
#include "extractor/progress.h"
#include "extractor/selection.h"
#include "library/archive_file.h"
#include "library/edit.h"
#include "library/packer.h"
#include "library/unicode_names.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace parex {

namespace {

// A UTF-8 name longer than this has no code page 932 form of 12 bytes or
// fewer, so it goes to the packer as it is, which refuses it as too long.
constexpr std::size_t kLongestConvertedName = kMaxShownNameLength;

// What the request points at: each file's path and stored name, the paths
// one after another in a pool, and the archive's path in UTF-8 for -U.
struct CreateInputs {
  FilesToPack packed;
  std::size_t count;
  char pool[kMostFilesToPack * kPathCapacity];
  std::size_t pool_used;
  char archive[kPathCapacity];
  char folder[kPathCapacity];
};

constinit CreateInputs inputs{};

// The block that packing copies through where the system does not copy
// itself: the run's one thread owns it, outside the stack.
CopyBlock create_block;

// What an edit's operands come to besides the files: --delete's patterns
// (views of the command line, converted under -U by the selection) and
// --rename's pairs, NEW in code page 932 under -U.
struct EditInputs {
  GivenPatterns given;
  Selection patterns;
  RenamePair pairs[kMostFilesToPack];
  std::size_t pair_count;
  char old_names[kMostFilesToPack][kMaxShownNameLength];
};

EditInputs edit_inputs;

// Copies the parts into the pool as one 0-terminated path; nullptr if it
// does not fit kPathCapacity.
const char* pool_path(std::string_view first, std::string_view second = {},
                      std::string_view third = {}) {
  const std::size_t length = first.size() + second.size() + third.size();
  if (length >= kPathCapacity) return nullptr;
  char* path = inputs.pool + inputs.pool_used;
  std::size_t at = first.copy(path, first.size());
  at += second.copy(path + at, second.size());
  at += third.copy(path + at, third.size());
  path[at] = '\0';
  inputs.pool_used += at + 1;
  return path;
}

// `path` as the packer takes it: unchanged, or in UTF-8 with -U (into
// `room`). Writes the line and returns nullptr if it does not convert.
const char* request_path(const Options& options, const char* path, char (&room)[kPathCapacity],
                         std::FILE* err) {
  if (!options.unicode) return path;
  if (system_path_to_utf8(path, room, sizeof room) == 0) {
    write_path_line(err, path, kNotUtf8PathText);
    return nullptr;
  }
  return room;
}

// How -c's paths reach the packer: in UTF-8 with -U, else as the command
// line gives them.
NameEncoding path_encoding(const Options& options) {
  return options.unicode ? NameEncoding::kUtf8 : argument_encoding();
}

// The stored name of file `k` from its path (add_file_to_pack): with -U in
// code page 932, else the last component in the system's byte encoding.
int name_from_path(const Options& options, std::size_t k, const char* path, std::FILE* err) {
  if (!add_file_to_pack(&inputs.packed, k, path, path_encoding(options), options.unicode,
                        options.encoding)) {
    write_name_line(err, true, path, no_exact_form_text(err, options.encoding));
    return kExitOpenFailure;
  }
  PackedFile& file = inputs.packed.files[k];
  if (options.unicode || file.name.size() > kLongestConvertedName) return kExitSuccess;
  std::size_t length = 0;
  if (!argument_to_system(file.name, inputs.packed.names[k], kMaxShownNameLength, &length)) {
    write_path_line(err, path, kNoSystemFormText);
    return kExitOpenFailure;
  }
  file.name = {inputs.packed.names[k], length};
  return kExitSuccess;
}

// The number of FILE arguments: every operand after ARCHIVE.
std::size_t file_count(const Options& options) { return options.operand_count - 1; }

// The files of the FILE arguments, in order.
int files_from_arguments(const Options& options, std::FILE* err) {
  inputs.count = std::min(file_count(options), kMostFilesToPack);
  OperandCursor operands;
  next_operand(options, &operands);  // ARCHIVE
  for (std::size_t k = 0; k < inputs.count; ++k) {
    const char* given = next_operand(options, &operands);
    const char* path = given;
    if (options.unicode) {
      char room[kPathCapacity];
      path = request_path(options, given, room, err);
      if (path != nullptr) path = pool_path(path);
    }
    if (path == nullptr) return kExitOpenFailure;
    const int status = name_from_path(options, k, path, err);
    if (status != kExitSuccess) return status;
  }
  return kExitSuccess;
}

// Reads the entries of the old archive `old`: their names become the stored
// names, and each file is read from the folder whose path is `folder` (the
// current directory when empty) under the name unpacking gives it; that
// path is what messages name.
void files_from_directory(File old, const Options& options, std::string_view folder) {
  ArchiveStart start;
  read_archive_start(old, &start);
  DirectoryScan scan = begin_scan(start);
  const std::string_view separator = folder.empty() || folder.back() == '/' ? "" : "/";
  ArchiveEntry entry;
  inputs.count = 0;
  while (inputs.count < kMostFilesToPack && read_directory(&scan, &entry)) {
    PackedFile& file = inputs.packed.files[inputs.count];
    char* name = inputs.packed.names[inputs.count++];
    file.name = {name, std::string_view(entry.name, entry.name_length).copy(name, kMaxNameLength)};
    const ShownName shown = shown_name_of(entry, options.unicode, options.encoding);
    // A name of at most 48 bytes after a folder that fits: always fits.
    file.path = pool_path(folder, separator, shown_name_text(shown));
    file.name_in_folder = file.path + folder.size() + separator.size();
  }
}

// Opens the folder that --like's files are read from: the -d one, followed
// if it is a link (the user named it), or the current one.
int open_like_folder(const Options& options, std::FILE* err, Directory* directory) {
  if (options.directory == nullptr) {
    if (open_current_directory(directory)) return kExitSuccess;
    write_path_line(err, ".", kCannotBeOpenedText, last_system_error());
    return kExitOpenFailure;
  }
  if (open_directory(options.directory, LinkRule::kFollow, directory, argument_encoding())) {
    return kExitSuccess;
  }
  write_path_line(err, options.directory, kCannotBeOpenedText, last_system_error());
  return kExitOpenFailure;
}

// The files named in the directory of the archive that --like gives, and
// the folder they are read from in `*directory`.
int files_like(const Options& options, std::FILE* err, Directory* directory) {
  std::string_view folder;
  if (options.directory != nullptr) {
    const char* path = request_path(options, options.directory, inputs.folder, err);
    if (path == nullptr) return kExitOpenFailure;
    folder = path;
    if (folder.size() + 1 + kMaxShownNameLength >= kPathCapacity) {
      write_name_line(err, options.unicode, folder, kFolderPathTooLongText);
      return kExitOpenFailure;
    }
  }
  File old = kNoFile;
  if (!open_path_for_reading(options.like, argument_encoding(), &old)) {
    write_path_line(err, options.like, kCannotBeOpenedText, last_system_error());
    return kExitOpenFailure;
  }
  const bool regular = is_regular_file(old);
  if (regular) files_from_directory(old, options, folder);
  close_file(old);
  if (!regular) {
    write_path_line(err, options.like, kNotRegularText);
    return kExitOpenFailure;
  }
  return open_like_folder(options, err, directory);
}

// The one line for a command line that -c refuses, or an empty one.
std::string_view command_line_problem(const Options& options) {
  if (options.like != nullptr && file_count(options) > 0) return kLikeWithFilesMessage;
  if (options.like == nullptr && file_count(options) == 0) return kCreateWithoutFilesMessage;
  if (options.like == nullptr && options.directory != nullptr) {
    return kCreateFolderWithoutLikeMessage;
  }
  if (options.unicode && !conversion_available(options.encoding)) return kNoConversionMessage;
  return {};
}

// --delete's patterns: every operand after ARCHIVE.
int patterns_from_arguments(const Options& options, std::FILE* err) {
  GivenPatterns& given = edit_inputs.given;
  given = GivenPatterns{};
  OperandCursor operands;
  next_operand(options, &operands);  // ARCHIVE
  for (const char* pattern; (pattern = next_operand(options, &operands)) != nullptr;) {
    if (given.include_count == kMaxPatterns) {
      write_name_line(err, false, pattern, "one pattern more than the 256 --delete takes");
      return kExitOpenFailure;
    }
    given.includes[given.include_count++] = pattern;
  }
  prepare_selection(given, options.unicode, &edit_inputs.patterns);
  return kExitSuccess;
}

// One name of --rename as the command line gives it: OLD as the entry is
// shown (UTF-8 under -U), NEW as it is stored (its exact form in
// --encoding's code page under -U, as -c makes a stored name). Writes the line and returns false
// if it does not convert.
bool rename_name(const Options& options, const char* word, bool is_new,
                 char (&room)[kMaxShownNameLength], std::string_view* name, std::FILE* err) {
  *name = word;
  if (!options.unicode || name->size() > kLongestConvertedName) return true;
  std::size_t length = 0;
  char utf8[kMaxShownNameLength];
  if (!argument_to_utf8(*name, utf8, sizeof utf8, &length)) {
    write_name_line(err, false, word, kNotUtf8PathText);
    return false;
  }
  if (!is_new) {
    *name = {room, std::string_view(utf8, length).copy(room, kMaxShownNameLength)};
    return true;
  }
  if (!stored_name_form({utf8, length}, true, options.encoding, room, name)) {
    write_name_line(err, true, {utf8, length}, no_exact_form_text(err, options.encoding));
    return false;
  }
  return true;
}

// --rename's pairs: the operands after ARCHIVE, two by two.
int pairs_from_arguments(const Options& options, std::FILE* err) {
  edit_inputs.pair_count = std::min(file_count(options) / 2, kMostFilesToPack);
  OperandCursor operands;
  next_operand(options, &operands);  // ARCHIVE
  for (std::size_t k = 0; k < edit_inputs.pair_count; ++k) {
    RenamePair& pair = edit_inputs.pairs[k];
    const char* old_word = next_operand(options, &operands);
    const char* new_word = next_operand(options, &operands);
    if (!rename_name(options, old_word, false, edit_inputs.old_names[k], &pair.old_name, err) ||
        !rename_name(options, new_word, true, inputs.packed.names[k], &pair.new_name, err)) {
      return kExitOpenFailure;
    }
  }
  return kExitSuccess;
}

// The one line for an edit's command line that it refuses, or an empty one.
std::string_view edit_command_line_problem(const Options& options, RunAction action) {
  const std::size_t count = file_count(options);
  if (action == RunAction::kUpdate && count == 0) return kUpdateWithoutFilesMessage;
  if (action == RunAction::kDelete && count == 0) return kDeleteWithoutPatternsMessage;
  if (action == RunAction::kRename && (count == 0 || count % 2 != 0)) {
    return kRenameWithoutPairsMessage;
  }
  if (options.unicode && !conversion_available(options.encoding)) return kNoConversionMessage;
  return {};
}

}  // namespace

int run_edit(const Options& options, RunAction action, const Console& console) {
  if (gives_option_outside(options, form_of(action))) {
    write_option_outside(console.err, options, action);
    return kExitOpenFailure;
  }
  const std::string_view problem = edit_command_line_problem(options, action);
  if (!problem.empty()) {
    write_message(console.err, problem);
    return kExitOpenFailure;
  }
  inputs.count = 0;
  inputs.pool_used = 0;
  edit_inputs.pair_count = 0;
  const char* archive = request_path(options, options.archive, inputs.archive, console.err);
  if (archive == nullptr) return kExitOpenFailure;
  EditRequest request{archive,
                      path_encoding(options),
                      options.unicode,
                      options.force,
                      CopyMethod::kKernelFirst,
                      &create_block,
                      EditKind::kUpdate,
                      {},
                      nullptr,
                      {},
                      options.encoding};
  int status = kExitSuccess;
  if (action == RunAction::kUpdate) {
    status = files_from_arguments(options, console.err);
    request.files = {inputs.packed.files, inputs.count};
  } else if (action == RunAction::kDelete) {
    request.kind = EditKind::kDelete;
    status = patterns_from_arguments(options, console.err);
    request.patterns = &edit_inputs.patterns;
  } else {
    request.kind = EditKind::kRename;
    status = pairs_from_arguments(options, console.err);
    request.pairs = {edit_inputs.pairs, edit_inputs.pair_count};
  }
  if (status != kExitSuccess) return status;
  return edit_archive_shown(request, listing_form(action, options), console);
}

int run_create(const Options& options, const Console& console) {
  if (gives_option_outside(options, kCreateForm)) {
    write_option_outside(console.err, options, RunAction::kCreate);
    return kExitOpenFailure;
  }
  const std::string_view problem = command_line_problem(options);
  if (!problem.empty()) {
    write_message(console.err, problem);
    return kExitOpenFailure;
  }
  inputs.count = 0;
  inputs.pool_used = 0;
  const char* archive = request_path(options, options.archive, inputs.archive, console.err);
  if (archive == nullptr) return kExitOpenFailure;
  Directory folder = kCurrentDirectory;
  int status = options.like != nullptr ? files_like(options, console.err, &folder)
                                       : files_from_arguments(options, console.err);
  if (status != kExitSuccess) return status;
  CreateRequest request{archive,
                        {inputs.packed.files, inputs.count},
                        path_encoding(options),
                        options.unicode,
                        CopyMethod::kKernelFirst,
                        &create_block,
                        folder,
                        options.force};
  request.code_page = options.encoding;
  status = create_archive(request, listing_form(RunAction::kCreate, options), console,
                          shows_progress(RunAction::kCreate, options.quiet));
  close_directory(folder);
  return status;
}

}  // namespace parex

// The C interface of libparex (include/parex.h): each call is a door into
// the engine that the program runs, so the library and the program scan,
// check names, unpack and pack alike. What the program writes as a message,
// the library returns as a status; it writes to no stream.
#include "parex.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "archive/archive.h"
#include "library/archive_file.h"
#include "library/edit.h"
#include "library/entry_file.h"
#include "library/failure.h"
#include "library/hashes.h"
#include "library/names.h"
#include "library/packer.h"
#include "library/unicode_names.h"
#include "platform/platform.h"

// An open archive: its file (or the caller's bytes), its path where it was
// opened by one, what its start held when opened (the directory block and
// the length), who it is, and the entries that the scan gave; and what
// every parex_extract of it would otherwise work out again (the garbage
// guard's verdict over the whole directory, what its file system does with
// a copy), worked out once when it is opened. Nothing of it changes after
// the open but who holds the block, so threads may share the handle.
struct parex_archive {
  parex::File file;
  parex::InMemory memory;
  const char* path;  ///< a copy, in the same allocation after the handle; nullptr: none
  parex::ArchiveStart start;
  parex::FileIdentity identity;
  bool guard_refuses;
  parex::StorageCopy storage;
  /// What parex_extract and parex_hash copy through where the system does
  /// not copy itself: the handle's own, so handles in different threads
  /// share none; its pages are the system's only once a copy touches them.
  /// A call that finds it held by another thread's call allocates its own.
  parex::CopyBlock block;
  std::atomic<bool> block_held;
  std::size_t count;
  parex::ArchiveEntry entries[parex::kMaxEntries];
};

namespace parex {
namespace {

// The library's paths: bytes where the system's paths are bytes, UTF-8 on
// Windows, whose wide file functions take any name.
constexpr NameEncoding kPathEncoding = NameEncoding::kUtf8;

constexpr unsigned kExtractFlags =
    PAREX_NO_CLOBBER | PAREX_UNICODE | PAREX_FORCE | PAREX_CODE_PAGE_MASK;
constexpr unsigned kCreateFlags = PAREX_UNICODE | PAREX_FORCE | PAREX_CODE_PAGE_MASK;
constexpr unsigned kEditFlags = PAREX_UNICODE | PAREX_FORCE | PAREX_CODE_PAGE_MASK;

// The code page that `flags` (or parex_decode_text's value) name, into
// `*page`; false for a value of the mask that names none.
bool code_page_of(unsigned flags, TextCodePage* page) {
  const unsigned value = (flags & PAREX_CODE_PAGE_MASK) >> 8;
  if (value >= kTextCodePageCount) return false;
  // The values follow TextCodePage's order.
  static_assert(PAREX_CP936 >> 8 == static_cast<unsigned>(TextCodePage::kCp936) &&
                PAREX_CP949 >> 8 == static_cast<unsigned>(TextCodePage::kCp949) &&
                PAREX_CP950 >> 8 == static_cast<unsigned>(TextCodePage::kCp950) &&
                PAREX_UTF8 >> 8 == static_cast<unsigned>(TextCodePage::kUtf8));
  *page = static_cast<TextCodePage>(value);
  return true;
}

// What parex_create and parex_update hand the packer: one per thread so
// that threads pack at once, and outside the stack, as the packer's own
// state (each thread's storage is in docs/library.md).
thread_local FilesToPack create_inputs;

bool is_entry(const parex_archive* archive, std::size_t index) {
  return archive != nullptr && index < archive->count;
}

// The longest path that the detail of a failure keeps, its 0x00 included.
constexpr std::size_t kDetailPathRoom = 4096;

// The detail of the last failing call on this thread (parex_last_errno,
// parex_last_path): the thread's own, as the header promises, and plain
// storage, so a thread that ends frees nothing of it.
struct FailureDetail {
  int error;  ///< an errno value, or 0
  bool has_path;
  char path[kDetailPathRoom];
};

thread_local FailureDetail last_failure;

// Appends `text` to the detail's path from byte `at` on, cut to its room;
// returns where the path then ends.
std::size_t append_to_path(std::size_t at, std::string_view text) {
  const std::size_t taken = std::min(text.size(), kDetailPathRoom - 1 - at);
  // memmove: a caller may hand back the path that parex_last_path gave.
  std::memmove(last_failure.path + at, text.data(), taken);
  last_failure.path[at + taken] = '\0';
  return at + taken;
}

// Records the detail of a failing call: the system's number `error` (or
// kNoReason) and the path it failed on (nullptr: none); returns `status`.
int failed(int status, int error = kNoReason, const char* path = nullptr) {
  last_failure.error = error == kNoReason ? 0 : errno_value(error);
  last_failure.has_path = path != nullptr;
  if (path != nullptr) append_to_path(0, path);
  return status;
}

// failed() for an entry's file: `name` in `folder` (nullptr: the current
// directory, where the name alone is its path).
int failed_at_entry(int status, int error, const char* folder, std::string_view name) {
  failed(status, error, folder != nullptr ? folder : "");
  const std::size_t end =
      folder != nullptr ? append_to_path(std::strlen(last_failure.path), "/") : 0;
  append_to_path(end, name);
  return status;
}

// The block for one copy from `archive`: the handle's own unless another
// thread's call holds it, else one allocated for this call (nullptr when
// there is no memory for it).
CopyBlock* take_block(parex_archive* archive) {
  if (!archive->block_held.exchange(true, std::memory_order_acquire)) return &archive->block;
  return static_cast<CopyBlock*>(std::malloc(sizeof(CopyBlock)));
}

void give_back_block(parex_archive* archive, CopyBlock* block) {
  if (block == &archive->block) {
    archive->block_held.store(false, std::memory_order_release);
  } else {
    std::free(block);
  }
}

// A new handle with room for a copy of `path` (nullptr: none) after it;
// nullptr when there is no memory.
parex_archive* new_handle(const char* path) {
  const std::size_t path_size = path != nullptr ? std::strlen(path) + 1 : 0;
  void* memory = std::malloc(sizeof(parex_archive) + path_size);
  if (memory == nullptr) return nullptr;
  auto* handle = new (memory) parex_archive;
  handle->file = kNoFile;
  handle->memory = {};
  handle->path = nullptr;
  if (path != nullptr) {
    char* copy = static_cast<char*>(memory) + sizeof(parex_archive);
    std::memcpy(copy, path, path_size);
    handle->path = copy;
  }
  handle->block_held.store(false, std::memory_order_relaxed);
  return handle;
}

void free_handle(parex_archive* handle) {
  handle->~parex_archive();
  std::free(handle);
}

// Ends the open of `opened`, whose file or memory is set, once its start
// is read: the guard's verdict, the scan into the handle.
void scan_into(parex_archive* opened) {
  opened->guard_refuses = writes_more_than_it_holds(opened->start);
  DirectoryScan scan = begin_scan(opened->start);
  opened->count = 0;
  while (opened->count < kMaxEntries && read_directory(&scan, &opened->entries[opened->count])) {
    ++opened->count;
  }
}

// Opens the file `file` (a regular one) into a new handle in *archive,
// named `path` (nullptr: none); the file is closed on failure.
int open_file_handle(File file, const char* path, parex_archive** archive) {
  parex_archive* opened = new_handle(path);
  if (opened == nullptr) {
    close_file(file);
    return failed(PAREX_E_NO_MEMORY, kNoReason, path);
  }
  opened->file = file;
  read_archive_start(opened->file, &opened->start, &opened->identity);
  opened->storage = storage_copy(opened->file);
  scan_into(opened);
  *archive = opened;
  return PAREX_OK;
}

int status_of(EntryFile written) {
  switch (written) {
    case EntryFile::kWritten:
    case EntryFile::kWrittenNotAllKept:
      return PAREX_OK;
    case EntryFile::kKept:
      return PAREX_E_KEPT;
    case EntryFile::kNameRefused:
      return PAREX_E_REFUSED_NAME;
    case EntryFile::kNotCreated:
      return PAREX_E_CANNOT_CREATE;
    case EntryFile::kWriteFailed:
      break;
  }
  return PAREX_E_WRITE_FAILED;
}

int status_of(PackFailure failure) {
  switch (failure) {
    case PackFailure::kNone:
      return PAREX_OK;
    case PackFailure::kFileCannotOpen:
    case PackFailure::kFileNotRegular:
    case PackFailure::kFileIsTheArchive:
    case PackFailure::kArchiveUnreadable:
      return PAREX_E_CANNOT_OPEN;
    case PackFailure::kFileCannotRead:
    case PackFailure::kFileShrank:
      return PAREX_E_READ_FAILED;
    case PackFailure::kNameRefused:
      return PAREX_E_REFUSED_NAME;
    case PackFailure::kDoesNotFit:
      return PAREX_E_DOES_NOT_FIT;
    case PackFailure::kNotAnArchive:
      return PAREX_E_NOT_ARCHIVE;
    case PackFailure::kArchiveNotRegular:
    case PackFailure::kCannotCreate:
    case PackFailure::kCannotCreateTemporary:
      return PAREX_E_CANNOT_CREATE;
    case PackFailure::kCannotWrite:
    case PackFailure::kCannotReplace:
      break;
  }
  return PAREX_E_WRITE_FAILED;
}

// Fills in file `k` of `create_inputs` from `path`, as add_file_to_pack
// names it.
int add_file(std::size_t k, const char* path, bool unicode, TextCodePage page) {
  if (path == nullptr) return failed(PAREX_E_INVALID);
  return add_file_to_pack(&create_inputs, k, path, kPathEncoding, unicode, page)
             ? PAREX_OK
             : failed(PAREX_E_NO_EXACT_NAME, kNoReason, path);
}

// The status of a packing of the archive at `archive` from `files` that
// ended as `outcome` says, its detail recorded where it failed: on the
// archive, or on the file to store that the failure is about.
int status_of(const PackOutcome& outcome, const char* archive, std::span<const PackedFile> files) {
  const int status = status_of(outcome.failure);
  if (status == PAREX_OK) return status;
  const bool on_archive = is_about_the_archive(outcome.failure) || outcome.file >= files.size();
  return failed(status, outcome.error, on_archive ? archive : files[outcome.file].path);
}

// What the edits hand the engine besides create_inputs: the patterns
// compiled, the pairs.
struct EditInputs {
  Selection patterns;
  RenamePair pairs[kMostFilesToPack];
  char new_names[kMostFilesToPack][kMaxShownNameLength];
};

thread_local EditInputs edit_inputs;

// The status of the edit `request` that ended as `outcome` says, its
// detail recorded: the failure's file, or the archive.
int status_of(const EditRequest& request, const EditOutcome& outcome) {
  switch (outcome.failure) {
    case EditFailure::kNone:
      return PAREX_OK;
    case EditFailure::kCannotOpen:
      return failed(PAREX_E_CANNOT_OPEN, outcome.error, request.archive);
    case EditFailure::kFileRefused:
      return failed(PAREX_E_REFUSED_NAME, kNoReason, request.files[outcome.item].path);
    case EditFailure::kNewRefused:
      return failed(PAREX_E_REFUSED_NAME, kNoReason, request.archive);
    case EditFailure::kNoMatch:
    case EditFailure::kOldMissing:
      return failed(PAREX_E_NO_MATCH, kNoReason, request.archive);
    case EditFailure::kNotReplaceable:
      return failed(outcome.pack.failure == PackFailure::kArchiveNotRegular ? PAREX_E_CANNOT_OPEN
                                                                            : PAREX_E_NOT_ARCHIVE,
                    outcome.pack.error, request.archive);
    case EditFailure::kPackFailed:
      break;
  }
  return status_of(outcome.pack, request.archive, outcome.packed);
}

// Checks what every edit takes alike; the request with its kind.
int begin_edit(const char* path, bool lists_given, unsigned flags, EditKind kind,
               EditRequest* request) {
  TextCodePage page{};
  if (path == nullptr || !lists_given || (flags & ~kEditFlags) != 0 ||
      !code_page_of(flags, &page)) {
    return failed(PAREX_E_INVALID);
  }
  const bool unicode = (flags & PAREX_UNICODE) != 0;
  if (unicode && !conversion_available(page)) return failed(PAREX_E_NO_CONVERSION);
  *request = EditRequest{path,
                         kPathEncoding,
                         unicode,
                         (flags & PAREX_FORCE) != 0,
                         CopyMethod::kKernelFirst,
                         nullptr,
                         kind,
                         {},
                         nullptr,
                         {},
                         page};
  return PAREX_OK;
}

// Runs the edit `request` with a copy block allocated for the call alone:
// too large for each thread's own storage, which every thread of a program
// that links the library would carry.
int edit_with_block(EditRequest* request) {
  auto* block = static_cast<CopyBlock*>(std::malloc(sizeof(CopyBlock)));
  if (block == nullptr) return failed(PAREX_E_NO_MEMORY);
  request->block = block;
  const int status = status_of(*request, edit_archive(*request));
  std::free(block);
  return status;
}

// How many bytes the character of `page` at `at` takes (character_length).
std::size_t character_width(const unsigned char* bytes, std::size_t length, std::size_t at,
                            TextCodePage page) {
  return character_length(page, {reinterpret_cast<const char*>(bytes), length}, at);
}

}  // namespace
}  // namespace parex

int parex_open(const char* path, parex_archive** archive) {
  if (path == nullptr || archive == nullptr) return parex::failed(PAREX_E_INVALID);
  *archive = nullptr;
  parex::File file = parex::kNoFile;
  parex::Failure why;
  if (!parex::open_archive(path, &file, &why, parex::kPathEncoding)) {
    return parex::failed(PAREX_E_CANNOT_OPEN, why.error, path);
  }
  return parex::open_file_handle(file, path, archive);
}

int parex_open_fd(int fd, parex_archive** archive) {
  if (archive == nullptr) return parex::failed(PAREX_E_INVALID);
  *archive = nullptr;
  parex::File file = parex::kNoFile;
  if (fd < 0 || !parex::duplicate_descriptor(fd, &file)) {
    return parex::failed(PAREX_E_INVALID, fd < 0 ? parex::kNoReason : parex::last_system_error());
  }
  // As parex_open refuses them: a folder, a FIFO or a device never reaches
  // the scan.
  if (!parex::is_regular_file(file)) {
    parex::close_file(file);
    return parex::failed(PAREX_E_CANNOT_OPEN);
  }
  return parex::open_file_handle(file, nullptr, archive);
}

int parex_open_memory(const void* bytes, size_t length, parex_archive** archive) {
  if ((bytes == nullptr && length > 0) || archive == nullptr) {
    return parex::failed(PAREX_E_INVALID);
  }
  *archive = nullptr;
  parex_archive* opened = parex::new_handle(nullptr);
  if (opened == nullptr) return parex::failed(PAREX_E_NO_MEMORY);
  // No bytes at all are an empty archive, still held in memory.
  static constexpr unsigned char kNoBytes[1] = {0};
  opened->memory = {bytes != nullptr ? static_cast<const unsigned char*>(bytes) : kNoBytes, length};
  parex::read_memory_start(opened->memory, &opened->start);
  opened->identity = parex::FileIdentity{false, 0, {0, 0}};
  opened->storage = parex::StorageCopy::kNone;
  parex::scan_into(opened);
  *archive = opened;
  return PAREX_OK;
}

void parex_close(parex_archive* archive) {
  if (archive == nullptr) return;
  if (archive->memory.bytes == nullptr) parex::close_file(archive->file);
  parex::free_handle(archive);
}

size_t parex_count(const parex_archive* archive) { return archive == nullptr ? 0 : archive->count; }

int parex_entry_at(const parex_archive* archive, size_t index, parex_entry* entry) {
  // The layout of 1.0 is the smallest a caller may hand in.
  constexpr std::size_t kFirstLayoutSize = offsetof(parex_entry, past_end) + sizeof(uint64_t);
  if (!parex::is_entry(archive, index) || entry == nullptr ||
      entry->struct_size < kFirstLayoutSize) {
    return parex::failed(PAREX_E_INVALID);
  }
  const parex::ArchiveEntry& found = archive->entries[index];
  parex_entry filled{};
  filled.struct_size = entry->struct_size;
  std::memcpy(filled.name, found.name, found.name_length);
  filled.name_length = found.name_length;
  filled.start = found.start;
  filled.size = found.size;
  filled.past_end = parex::bytes_past_end(found, archive->start.length);
  // Only the fields the caller's layout holds; those of a later layout
  // that this library does not know are left as the caller set them.
  std::memcpy(entry, &filled, std::min(entry->struct_size, sizeof filled));
  return PAREX_OK;
}

int64_t parex_read(parex_archive* archive, size_t index, uint64_t offset, void* buffer,
                   size_t length) {
  if (!parex::is_entry(archive, index) || (buffer == nullptr && length > 0)) {
    return parex::failed(PAREX_E_INVALID);
  }
  // Nothing to read touches no buffer: a null one with no length is no
  // mistake.
  return static_cast<int64_t>(parex::read_entry_at(
      {archive->file, archive->memory}, archive->entries[index], offset, buffer, length));
}

int parex_extract(parex_archive* archive, size_t index, const char* folder, unsigned flags) {
  parex::TextCodePage page{};
  if (!parex::is_entry(archive, index) || (flags & ~parex::kExtractFlags) != 0 ||
      !parex::code_page_of(flags, &page)) {
    return parex::failed(PAREX_E_INVALID);
  }
  const bool unicode = (flags & PAREX_UNICODE) != 0;
  if (unicode && !parex::conversion_available(page)) return parex::failed(PAREX_E_NO_CONVERSION);
  // The garbage guard of unpacking, before anything is created.
  if ((flags & PAREX_FORCE) == 0 && archive->guard_refuses) {
    return parex::failed(PAREX_E_NOT_ARCHIVE, parex::kNoReason, archive->path);
  }
  // The library writes no listing, so no file is standard output's to keep
  // apart from the entry's.
  parex::Unpacking unpacking{parex::kCurrentDirectory, (flags & PAREX_NO_CLOBBER) != 0,
                             parex::kNoFile, (flags & PAREX_FORCE) != 0};
  parex::Failure why{};
  if (!parex::open_target_directory(folder, &unpacking.target, &why, parex::kPathEncoding)) {
    return parex::failed(PAREX_E_CANNOT_CREATE, why.error, folder != nullptr ? folder : ".");
  }
  parex::CopyBlock* block = parex::take_block(archive);
  if (block == nullptr) {
    parex::close_directory(unpacking.target);
    return parex::failed(PAREX_E_NO_MEMORY);
  }
  const parex::ShownEntry shown = parex::show_entry(archive->entries[index], unicode, page);
  parex::Copier copier;
  parex::begin_copies_known(archive->storage, parex::CopyMethod::kKernelFirst, block, &copier);
  const parex::UnpackSource source{archive->file, archive->identity, &copier, archive->memory};
  const parex::EntryFile written = parex::write_entry_file(source, shown, unpacking, &why);
  parex::close_directory(unpacking.target);
  parex::give_back_block(archive, block);
  const int status = parex::status_of(written);
  if (status == PAREX_OK) return status;
  // kKept sets no reason: nothing failed, something was there.
  const int error = written == parex::EntryFile::kKept ? parex::kNoReason : why.error;
  return parex::failed_at_entry(status, error, folder, parex::shown_name_text(shown.shown));
}

int parex_create(const char* path, const char* const* files, size_t count, unsigned flags) {
  parex::TextCodePage page{};
  if (path == nullptr || (files == nullptr && count > 0) || (flags & ~parex::kCreateFlags) != 0 ||
      !parex::code_page_of(flags, &page)) {
    return parex::failed(PAREX_E_INVALID);
  }
  const bool unicode = (flags & PAREX_UNICODE) != 0;
  if (unicode && !parex::conversion_available(page)) return parex::failed(PAREX_E_NO_CONVERSION);
  const std::size_t taken = std::min(count, parex::kMostFilesToPack);
  for (std::size_t k = 0; k < taken; ++k) {
    const int status = parex::add_file(k, files[k], unicode, page);
    if (status != PAREX_OK) return status;
  }
  // The block the files' bytes pass through, for this call alone: too
  // large for each thread's own storage, which every thread of a program
  // that links the library would carry.
  auto* block = static_cast<parex::CopyBlock*>(std::malloc(sizeof(parex::CopyBlock)));
  if (block == nullptr) return parex::failed(PAREX_E_NO_MEMORY);
  parex::CreateRequest request{path,
                               {parex::create_inputs.files, taken},
                               parex::kPathEncoding,
                               unicode,
                               parex::CopyMethod::kKernelFirst,
                               block,
                               parex::kCurrentDirectory,
                               (flags & PAREX_FORCE) != 0};
  request.code_page = page;
  const int status = parex::status_of(parex::pack_archive(request), path, request.files);
  std::free(block);
  return status;
}

int parex_update(const char* path, const char* const* files, size_t count, unsigned flags) {
  parex::EditRequest request;
  int status = parex::begin_edit(path, files != nullptr || count == 0, flags,
                                 parex::EditKind::kUpdate, &request);
  const std::size_t taken = std::min(count, parex::kMostFilesToPack);
  for (std::size_t k = 0; status == PAREX_OK && k < taken; ++k) {
    status = parex::add_file(k, files[k], request.unicode, request.code_page);
  }
  if (status != PAREX_OK) return status;
  request.files = {parex::create_inputs.files, taken};
  return parex::edit_with_block(&request);
}

int parex_delete(const char* path, const char* const* patterns, size_t count, unsigned flags) {
  parex::EditRequest request;
  const int status = parex::begin_edit(path, patterns != nullptr && count > 0, flags,
                                       parex::EditKind::kDelete, &request);
  if (status != PAREX_OK) return status;
  parex::Selection& selection = parex::edit_inputs.patterns;
  selection.include_count = 0;
  selection.exclude_count = 0;
  parex::set_selection_rules(&selection, parex::file_name_rules(request.unicode));
  for (std::size_t k = 0; k < count; ++k) {
    if (patterns[k] == nullptr || !parex::add_include(&selection, patterns[k])) {
      return parex::failed(PAREX_E_INVALID);
    }
  }
  request.patterns = &selection;
  return parex::edit_with_block(&request);
}

int parex_rename(const char* path, const char* const* old_names, const char* const* new_names,
                 size_t count, unsigned flags) {
  parex::EditRequest request;
  int status = parex::begin_edit(path, old_names != nullptr && new_names != nullptr && count > 0,
                                 flags, parex::EditKind::kRename, &request);
  if (status == PAREX_OK && count > parex::kMostFilesToPack)
    status = parex::failed(PAREX_E_INVALID);
  for (std::size_t k = 0; status == PAREX_OK && k < count; ++k) {
    if (old_names[k] == nullptr || new_names[k] == nullptr) return parex::failed(PAREX_E_INVALID);
    std::string_view name;
    if (!parex::stored_name_form(new_names[k], request.unicode, request.code_page,
                                 parex::edit_inputs.new_names[k], &name)) {
      return parex::failed(PAREX_E_NO_EXACT_NAME, parex::kNoReason, request.archive);
    }
    parex::edit_inputs.pairs[k] = {old_names[k], name};
  }
  if (status != PAREX_OK) return status;
  request.pairs = {parex::edit_inputs.pairs, count};
  return parex::edit_with_block(&request);
}

int parex_hash(parex_archive* archive, size_t index, const char* algorithm, char* hex,
               size_t capacity) {
  parex::HashKind kind;
  if (!parex::is_entry(archive, index) || algorithm == nullptr || hex == nullptr) {
    return parex::failed(PAREX_E_INVALID);
  }
  if (!parex::hash_kind_named(algorithm, &kind)) return parex::failed(PAREX_E_NO_HASH);
  parex::CopyBlock* block = parex::take_block(archive);
  if (block == nullptr) return parex::failed(PAREX_E_NO_MEMORY);
  parex::HashText text;
  const bool hashed = parex::hash_entry({archive->file, archive->memory}, archive->entries[index],
                                        kind, block, &text);
  parex::give_back_block(archive, block);
  if (!hashed) return parex::failed(PAREX_E_NO_HASH);
  if (text.length >= capacity) return parex::failed(PAREX_E_NO_ROOM);
  std::memcpy(hex, text.hex, text.length + 1);
  return PAREX_OK;
}

int parex_decode_name(const unsigned char* bytes, size_t length, char* utf8, size_t capacity,
                      size_t* written) {
  return parex_decode_text(bytes, length, PAREX_CP932, utf8, capacity, written);
}

int parex_decode_text(const unsigned char* bytes, size_t length, unsigned code_page, char* utf8,
                      size_t capacity, size_t* written) {
  parex::TextCodePage page{};
  if ((bytes == nullptr && length > 0) || (utf8 == nullptr && capacity > 0) || written == nullptr ||
      (code_page & ~PAREX_CODE_PAGE_MASK) != 0 || !parex::code_page_of(code_page, &page)) {
    return parex::failed(PAREX_E_INVALID);
  }
  if (!parex::conversion_available(page)) return parex::failed(PAREX_E_NO_CONVERSION);
  // One character at a time, so the length needed is known even when the
  // text does not fit.
  std::size_t needed = 0;
  bool fits = true;
  for (std::size_t at = 0; at < length;) {
    const std::size_t width = parex::character_width(bytes, length, at, page);
    // Four U+FFFD at most (a UTF-8 character that is none): twelve bytes.
    char piece[4 * parex::kReplacementCharacter.size()];
    const std::size_t piece_length = parex::decode_name_text(
        {reinterpret_cast<const char*>(bytes) + at, width}, page, piece, sizeof piece);
    fits = fits && needed + piece_length < capacity;
    if (fits) std::memcpy(utf8 + needed, piece, piece_length);
    needed += piece_length;
    at += width;
  }
  *written = needed;
  fits = fits && needed < capacity;
  if (fits) utf8[needed] = '\0';
  return fits ? PAREX_OK : parex::failed(PAREX_E_NO_ROOM);
}

const char* parex_strerror(int status) {
  switch (status) {
    case PAREX_OK:
      return "success";
    case PAREX_E_INVALID:
      return "invalid argument";
    case PAREX_E_NO_MEMORY:
      return "out of memory";
    case PAREX_E_CANNOT_OPEN:
      return "cannot be opened, is not a regular file, or is the archive being written";
    case PAREX_E_NOT_ARCHIVE:
      return "not an archive of this kind (as unpacking reads it, its entries would write more "
             "bytes than it holds); refused without PAREX_FORCE";
    case PAREX_E_KEPT:
      return "exists; not replaced";
    case PAREX_E_REFUSED_NAME:
      return "the name is not a plain file name that can be created or stored, or begins with "
             "\"-\" (created only with PAREX_FORCE)";
    case PAREX_E_CANNOT_CREATE:
      return "cannot be created, or what stands at its name is refused";
    case PAREX_E_WRITE_FAILED:
      return "writing failed";
    case PAREX_E_READ_FAILED:
      return "a file to store cannot be read, or became shorter while it was read";
    case PAREX_E_NO_CONVERSION:
      return "this system cannot convert names of that code page";
    case PAREX_E_NO_EXACT_NAME:
      return "a name has no exact form in that code page";
    case PAREX_E_DOES_NOT_FIT:
      return "more files than an archive holds, or too large for the format";
    case PAREX_E_NO_ROOM:
      return "the text does not fit the buffer";
    case PAREX_E_NO_MATCH:
      return "a pattern matches no entry, or no entry has the name";
    case PAREX_E_NO_HASH:
      return "no such checksum, or this system cannot take it";
    default:
      return "unknown status";
  }
}

const char* parex_version(void) { return PAREX_VERSION_STRING; }

unsigned parex_version_number(void) { return PAREX_VERSION_NUMBER; }

int parex_last_errno(void) { return parex::last_failure.error; }

const char* parex_last_path(void) {
  return parex::last_failure.has_path ? parex::last_failure.path : nullptr;
}

// The C interface of libparex (include/parex.h): each call is a door into
// the engine that the program runs, so the library and the program scan,
// check names, unpack and pack alike. What the program writes as a message,
// the library returns as a status; it writes to no stream.
#include "parex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "archive/archive.h"
#include "library/archive_file.h"
#include "library/edit.h"
#include "library/entry_file.h"
#include "library/hashes.h"
#include "library/names.h"
#include "library/packer.h"
#include "library/unicode_names.h"
#include "library/utf8.h"
#include "platform/platform.h"

// An open archive: its file, what its start held when opened (the
// directory block and the length), who it is, and the entries that the scan
// gave; and what every parex_extract of it would otherwise work out again
// (the garbage guard's verdict over the whole directory, what its file
// system does with a copy), worked out once when it is opened.
struct parex_archive {
  parex::File file;
  parex::ArchiveStart start;
  parex::FileIdentity identity;
  bool guard_refuses;
  parex::StorageCopy storage;
  /// What parex_extract copies through where the system does not copy
  /// itself: the handle's own, so handles in different threads share none;
  /// its pages are the system's only once a copy touches them.
  parex::CopyBlock block;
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

// One file more than an archive holds reaches the packer, which refuses it
// as too many; later ones are not looked at.
constexpr std::size_t kMostFiles = kMaxEntries + 1;

// What parex_create hands the packer: each file's path and stored name.
// Some 20 KB, one per thread so that threads pack at once, and outside the
// stack, as the packer's own state.
struct CreateInputs {
  PackedFile files[kMostFiles];
  char names[kMostFiles][kMaxShownNameLength];
};

thread_local CreateInputs create_inputs;

bool is_entry(const parex_archive* archive, std::size_t index) {
  return archive != nullptr && index < archive->count;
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

// Fills in file `k` of `create_inputs` from `path`: stored under the last
// component of its path, with `unicode` that UTF-8 name in `page`.
int add_file(std::size_t k, const char* path, bool unicode, TextCodePage page) {
  if (path == nullptr) return PAREX_E_INVALID;
  const std::string_view whole = path;
  std::string_view name = whole.substr(last_component_offset(whole, kPathEncoding));
  // A longer UTF-8 name has no code page 932 form of 12 bytes or fewer: the
  // packer refuses it as it is, as too long.
  if (unicode && name.size() <= kMaxShownNameLength) {
    std::size_t length = 0;
    if (!exact_code_page_name(name, page, create_inputs.names[k], &length)) {
      return PAREX_E_NO_EXACT_NAME;
    }
    name = {create_inputs.names[k], length};
  }
  create_inputs.files[k] = PackedFile{path, name, nullptr};
  return PAREX_OK;
}

// What the edits hand the engine besides create_inputs: the patterns
// compiled, the pairs.
struct EditInputs {
  Selection patterns;
  RenamePair pairs[kMostFiles];
  char new_names[kMostFiles][kMaxShownNameLength];
};

thread_local EditInputs edit_inputs;

// The status of an edit that ended as `outcome` says.
int status_of(const EditOutcome& outcome) {
  switch (outcome.failure) {
    case EditFailure::kNone:
      return PAREX_OK;
    case EditFailure::kCannotOpen:
      return PAREX_E_CANNOT_OPEN;
    case EditFailure::kFileRefused:
    case EditFailure::kNewRefused:
      return PAREX_E_REFUSED_NAME;
    case EditFailure::kNoMatch:
    case EditFailure::kOldMissing:
      return PAREX_E_NO_MATCH;
    case EditFailure::kNotReplaceable:
      return outcome.pack.failure == PackFailure::kArchiveNotRegular ? PAREX_E_CANNOT_OPEN
                                                                     : PAREX_E_NOT_ARCHIVE;
    case EditFailure::kPackFailed:
      break;
  }
  return status_of(outcome.pack.failure);
}

// Checks what every edit takes alike; the request with its kind.
int begin_edit(const char* path, bool lists_given, unsigned flags, EditKind kind,
               EditRequest* request) {
  if (path == nullptr || !lists_given || (flags & ~kEditFlags) != 0) return PAREX_E_INVALID;
  const bool unicode = (flags & PAREX_UNICODE) != 0;
  TextCodePage page{};
  if (!code_page_of(flags, &page)) return PAREX_E_INVALID;
  if (unicode && !conversion_available(page)) return PAREX_E_NO_CONVERSION;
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
  if (block == nullptr) return PAREX_E_NO_MEMORY;
  request->block = block;
  const int status = status_of(edit_archive(*request));
  std::free(block);
  return status;
}

// How many bytes the character of `page` at `at` takes, as
// decode_name_text cuts a text into characters: one, or a lead byte and the
// byte after it; in UTF-8 a whole character, else one byte.
std::size_t character_width(const unsigned char* bytes, std::size_t length, std::size_t at,
                            TextCodePage page) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), length);
  switch (page) {
    case TextCodePage::kCp932:
      return is_cp932_lead_byte(bytes[at]) && at + 1 < length ? 2 : 1;
    case TextCodePage::kUtf8: {
      const Utf8Char c = utf8_char_at(text, at);
      return c.length == 0 ? 1 : c.length;
    }
    default:
      return bytes[at] >= 0x81 && bytes[at] <= 0xFE && at + 1 < length ? 2 : 1;
  }
}

}  // namespace
}  // namespace parex

int parex_open(const char* path, parex_archive** archive) {
  if (path == nullptr || archive == nullptr) return PAREX_E_INVALID;
  *archive = nullptr;
  auto* opened = static_cast<parex_archive*>(std::malloc(sizeof(parex_archive)));
  if (opened == nullptr) return PAREX_E_NO_MEMORY;
  parex::Failure ignored;  // the library's caller gets a status, not a line
  if (!parex::open_archive(path, &opened->file, &ignored, parex::kPathEncoding)) {
    std::free(opened);
    return PAREX_E_CANNOT_OPEN;
  }
  parex::read_archive_start(opened->file, &opened->start, &opened->identity);
  opened->guard_refuses = parex::writes_more_than_it_holds(opened->start);
  opened->storage = parex::storage_copy(opened->file);
  parex::DirectoryScan scan = parex::begin_scan(opened->start);
  opened->count = 0;
  while (opened->count < parex::kMaxEntries &&
         parex::read_directory(&scan, &opened->entries[opened->count])) {
    ++opened->count;
  }
  *archive = opened;
  return PAREX_OK;
}

void parex_close(parex_archive* archive) {
  if (archive == nullptr) return;
  parex::close_file(archive->file);
  std::free(archive);
}

size_t parex_count(const parex_archive* archive) { return archive == nullptr ? 0 : archive->count; }

int parex_entry_at(const parex_archive* archive, size_t index, parex_entry* entry) {
  if (!parex::is_entry(archive, index) || entry == nullptr) return PAREX_E_INVALID;
  const parex::ArchiveEntry& found = archive->entries[index];
  std::memset(entry->name, 0, sizeof entry->name);
  std::memcpy(entry->name, found.name, found.name_length);
  entry->name_length = found.name_length;
  entry->start = found.start;
  entry->size = found.size;
  entry->past_end = parex::bytes_past_end(found, archive->start.length);
  return PAREX_OK;
}

int64_t parex_read(parex_archive* archive, size_t index, uint64_t offset, void* buffer,
                   size_t length) {
  if (!parex::is_entry(archive, index) || (buffer == nullptr && length > 0)) {
    return PAREX_E_INVALID;
  }
  // Nothing to read touches no buffer: a null one with no length is no
  // mistake.
  return static_cast<int64_t>(
      parex::read_entry_at(archive->file, archive->entries[index], offset, buffer, length));
}

int parex_extract(parex_archive* archive, size_t index, const char* folder, unsigned flags) {
  if (!parex::is_entry(archive, index) || (flags & ~parex::kExtractFlags) != 0) {
    return PAREX_E_INVALID;
  }
  const bool unicode = (flags & PAREX_UNICODE) != 0;
  parex::TextCodePage page{};
  if (!parex::code_page_of(flags, &page)) return PAREX_E_INVALID;
  if (unicode && !parex::conversion_available(page)) return PAREX_E_NO_CONVERSION;
  // The garbage guard of unpacking, before anything is created.
  if ((flags & PAREX_FORCE) == 0 && archive->guard_refuses) {
    return PAREX_E_NOT_ARCHIVE;
  }
  // The library writes no listing, so no file is standard output's to keep
  // apart from the entry's.
  parex::Unpacking unpacking{parex::kCurrentDirectory, (flags & PAREX_NO_CLOBBER) != 0,
                             parex::kNoFile, (flags & PAREX_FORCE) != 0};
  parex::Failure ignored;  // the library's caller gets a status, not a line
  if (!parex::open_target_directory(folder, &unpacking.target, &ignored, parex::kPathEncoding)) {
    return PAREX_E_CANNOT_CREATE;
  }
  const parex::ArchiveEntry& entry = archive->entries[index];
  const parex::ShownEntry shown = parex::show_entry(entry, unicode, page);
  parex::Copier copier;
  parex::begin_copies_known(archive->storage, parex::CopyMethod::kKernelFirst, &archive->block,
                            &copier);
  const parex::UnpackSource source{archive->file, archive->identity, &copier};
  const parex::EntryFile written = parex::write_entry_file(source, shown, unpacking, &ignored);
  parex::close_directory(unpacking.target);
  return parex::status_of(written);
}

int parex_create(const char* path, const char* const* files, size_t count, unsigned flags) {
  if (path == nullptr || (files == nullptr && count > 0) || (flags & ~parex::kCreateFlags) != 0) {
    return PAREX_E_INVALID;
  }
  const bool unicode = (flags & PAREX_UNICODE) != 0;
  parex::TextCodePage page{};
  if (!parex::code_page_of(flags, &page)) return PAREX_E_INVALID;
  if (unicode && !parex::conversion_available(page)) return PAREX_E_NO_CONVERSION;
  const std::size_t taken = std::min(count, parex::kMostFiles);
  for (std::size_t k = 0; k < taken; ++k) {
    const int status = parex::add_file(k, files[k], unicode, page);
    if (status != PAREX_OK) return status;
  }
  // The block the files' bytes pass through, for this call alone: too
  // large for each thread's own storage, which every thread of a program
  // that links the library would carry.
  auto* block = static_cast<parex::CopyBlock*>(std::malloc(sizeof(parex::CopyBlock)));
  if (block == nullptr) return PAREX_E_NO_MEMORY;
  parex::CreateRequest request{path,
                               {parex::create_inputs.files, taken},
                               parex::kPathEncoding,
                               unicode,
                               parex::CopyMethod::kKernelFirst,
                               block,
                               parex::kCurrentDirectory,
                               (flags & PAREX_FORCE) != 0};
  request.code_page = page;
  const int status = parex::status_of(parex::pack_archive(request).failure);
  std::free(block);
  return status;
}

int parex_update(const char* path, const char* const* files, size_t count, unsigned flags) {
  parex::EditRequest request;
  int status = parex::begin_edit(path, files != nullptr || count == 0, flags,
                                 parex::EditKind::kUpdate, &request);
  const std::size_t taken = std::min(count, parex::kMostFiles);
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
      return PAREX_E_INVALID;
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
  if (status == PAREX_OK && count > parex::kMostFiles) status = PAREX_E_INVALID;
  for (std::size_t k = 0; status == PAREX_OK && k < count; ++k) {
    if (old_names[k] == nullptr || new_names[k] == nullptr) return PAREX_E_INVALID;
    std::string_view name = new_names[k];
    if (request.unicode && name.size() <= parex::kMaxShownNameLength) {
      std::size_t length = 0;
      char(&room)[parex::kMaxShownNameLength] = parex::edit_inputs.new_names[k];
      if (!parex::exact_code_page_name(name, request.code_page, room, &length)) {
        return PAREX_E_NO_EXACT_NAME;
      }
      name = {room, length};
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
    return PAREX_E_INVALID;
  }
  if (!parex::hash_kind_named(algorithm, &kind)) return PAREX_E_NO_HASH;
  parex::HashText text;
  if (!parex::hash_entry(archive->file, archive->entries[index], kind, &archive->block, &text)) {
    return PAREX_E_NO_HASH;
  }
  if (text.length >= capacity) return PAREX_E_NO_ROOM;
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
    return PAREX_E_INVALID;
  }
  if (!parex::conversion_available(page)) return PAREX_E_NO_CONVERSION;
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
  return fits ? PAREX_OK : PAREX_E_NO_ROOM;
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

// The platform layer of the page's WebAssembly build: the engine's face
// (platform.h) whole. The name rules and the code page conversion are the
// Linux build's, so the page finds what `parex -t` finds there: a name is
// any bytes but a separator or NUL, compared byte for byte; code page 932
// is decoded by the browser's own Shift_JIS decoder, as the program uses
// each system's converter. The page has no files, folders, digests or
// threads of its own (it hands the core the directory block, and reads and
// writes files itself): every call that would need one fails as on a
// system that has none, with ENOSYS as the system's reason.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace parex {

namespace {

// Decodes one character of the code page whose browser label is
// `label` (`count` bytes at `bytes`) with the browser's decoder, refusing
// whatever it does not read as exactly one character; writes its UTF-8 form
// (at most `capacity` bytes) to `utf8` and returns the length, or 0.
// clang-format off
EM_JS(int, browser_decode, (const char* label, const char* bytes, int count, char* utf8,
                            int capacity), {
  const name = UTF8ToString(label);
  if (!Module.parexDecoders) Module.parexDecoders = {};
  if (!Module.parexDecoders[name]) Module.parexDecoders[name] = new TextDecoder(name, {fatal: true});
  if (!Module.parexUtf8) Module.parexUtf8 = new TextEncoder();
  let text;
  try {
    text = Module.parexDecoders[name].decode(HEAPU8.slice(bytes, bytes + count));
  } catch (e) {
    return 0;
  }
  const scalar = text.codePointAt(0);
  if (scalar === undefined || text.length !== (scalar > 0xFFFF ? 2 : 1)) return 0;
  const encoded = Module.parexUtf8.encode(text);
  if (encoded.length > capacity) return 0;
  HEAPU8.set(encoded, utf8);
  return encoded.length;
});
// clang-format on

}  // namespace

bool same_file_name(std::string_view a, std::string_view b, NameEncoding) { return a == b; }

bool is_reserved_name(std::string_view, NameEncoding) { return false; }

// The browser's label of each TextCodePage.
constexpr const char* kBrowserLabels[kTextCodePageCount] = {"shift_jis", "gbk", "euc-kr", "big5",
                                                            "utf-8"};

bool conversion_available(TextCodePage) { return true; }

bool char_to_utf8(TextCodePage page, std::string_view character, char (&utf8)[kMaxUtf8CharLength],
                  std::size_t* length) {
  if (character.empty() || character.size() > kMaxUtf8CharLength) return false;
  const int written =
      browser_decode(kBrowserLabels[static_cast<std::size_t>(page)], character.data(),
                     static_cast<int>(character.size()), utf8, static_cast<int>(sizeof utf8));
  if (written <= 0) return false;
  *length = static_cast<std::size_t>(written);
  return true;
}

bool utf8_to_code_page(TextCodePage, std::string_view, char*, std::size_t, std::size_t*) {
  // The browser encodes into UTF-8 alone; the page stores no name in a code
  // page (it packs the names the archive held, as their bytes).
  return false;
}

bool file_names_ignore_case() { return false; }

NameFolding name_folding(Directory) { return NameFolding::kExact; }

std::size_t last_component_offset(std::string_view path, NameEncoding) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// No files, folders, digests or threads.

bool duplicate_descriptor(int, File*) { return false; }

bool open_for_reading(const char*, File*) { return false; }

DirectoryMade make_directory(const char*) { return DirectoryMade::kFailed; }

DirectoryMade make_directory(const char*, NameEncoding) { return DirectoryMade::kFailed; }

bool open_directory(const char*, LinkRule, Directory*) { return false; }

bool open_directory(const char*, LinkRule, Directory*, NameEncoding) { return false; }

bool open_current_directory(Directory*) { return false; }

void close_directory(Directory) {}

OutputOpen open_output(Directory, const char*, NameEncoding, OutputMode, File*) {
  return OutputOpen::kFailed;
}

RegularOpen open_regular_in(Directory, const char*, NameEncoding, File*) {
  return RegularOpen::kFailed;
}

bool for_each_plain_file(Directory, NameEncoding, void (*)(std::string_view, void*), void*) {
  return false;
}

bool is_regular_file(File) { return false; }

bool same_identity(const FileIdentity&, const FileIdentity&) { return false; }

bool remove_written_file(Directory, const char*, NameEncoding, const FileIdentity&) {
  return false;
}

bool file_facts(File, FileFacts*) { return false; }

bool names_stay_while_open() { return false; }

Replaced replace_output(Directory, const char*, NameEncoding, const FileFacts&, File*, NotKept*) {
  return Replaced::kFailed;
}

bool same_file(File, File) { return false; }

bool truncate_to_empty(File) { return false; }

bool file_length(File, std::uint64_t*) { return false; }

std::size_t read_at(File, std::uint64_t, void*, std::size_t) { return 0; }

bool write_all(File, const void*, std::size_t) { return false; }

bool file_position(File, std::uint64_t*) { return false; }

OutputKind output_kind(File) { return OutputKind::kOther; }

// WebAssembly's page.
std::size_t memory_page_size() { return 65536; }

KernelCopied kernel_copy(KernelCopy, File, std::uint64_t, File, std::uint64_t) { return {0, true}; }

StorageCopy storage_copy(File) { return StorageCopy::kNone; }

void widen_pipe(File) {}

void start_write_back(File, std::uint64_t, std::uint64_t) {}

bool close_file(File) { return false; }

bool open_path_for_reading(const char*, NameEncoding, File*) { return false; }

bool create_temporary_beside(const char*, NameEncoding, TemporaryFile*) { return false; }

void take_owner_of(File, File) {}

bool begin_digest(DigestAlgorithm, Digester*) { return false; }

std::string_view digest_library_not_loaded() { return {}; }

void add_to_digest(Digester*, const void*, std::size_t) {}

std::size_t end_digest(Digester*, unsigned char (&)[kMaxDigestSize]) { return 0; }

bool flush_to_disk(File) { return false; }

bool rename_over(const TemporaryFile&, const char*) { return false; }

bool remove_temporary(const TemporaryFile&) { return false; }

void release_temporary(const TemporaryFile&) {}

bool start_thread(void (*)(void*), void*, Thread*) { return false; }

void join_thread(Thread) {}

int last_system_error() { return ENOSYS; }

int errno_value(int error) { return error; }

bool is_missing_file_error(int error) { return error == ENOENT || error == ENOTDIR; }

std::size_t system_error_text(int error, NameEncoding, char* text, std::size_t capacity) {
  if (capacity == 0) return 0;
  const std::size_t length = std::min(std::strlen(std::strerror(error)), capacity - 1);
  std::memcpy(text, std::strerror(error), length);
  text[length] = '\0';
  return length;
}

}  // namespace parex

// Windows implementation of the platform layer's engine's face
// (platform.h), over the Win32 API, all but the kernel's own copies and
// early write-back, which Windows goes without (kernel_copy_none.cc); the
// terminal's face is terminal_windows.cc's. Every path and file name is
// converted once to UTF-16 and goes to the wide file functions: byte
// strings as the ANSI functions would read them (in their code page, 932
// on a Japanese system), names decoded into UTF-8 (--unicode) and the
// command line's words, which are taken from its UTF-16 form, as UTF-8.
// Files are raw handles, so their bytes pass unchanged.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows_calls.h"
#include "platform/windows_names.h"

namespace parex {

namespace {

// Other programs may go on reading, writing, renaming or deleting a file that
// parex holds open (the archive, a file it created): no exclusive access is
// taken.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An existing file opened for writing is shared for reading and writing
// only, so its names stay while it is open (see open_output).
constexpr DWORD kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Largest count handed to one ReadFile or WriteFile call, well inside a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

HANDLE handle_of(File file) { return reinterpret_cast<HANDLE>(file.handle); }

bool information_of(File file, BY_HANDLE_FILE_INFORMATION* info) {
  return ::GetFileInformationByHandle(handle_of(file), info) != 0;
}

}  // namespace

// The code page in which the file functions read byte strings: the ANSI
// one, or the OEM one if the program was switched to that.
UINT file_api_code_page() { return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

namespace {

UINT name_code_page(NameEncoding encoding) {
  return encoding == NameEncoding::kUtf8 ? CP_UTF8 : file_api_code_page();
}

// True if a name joined onto `path` needs a backslash before it: not after a
// separator, and not after a drive alone ("D:name" is in D:'s current
// folder).
bool needs_separator(const WidePath& path) {
  if (path.length == 0) return false;
  const wchar_t last = path.text[path.length - 1];
  return last != L'\\' && last != L'/' && !(path.length == 2 && last == L':');
}

}  // namespace

// The one way a WidePath is made: `text`, encoded as `encoding` and read as
// `read` says, in UTF-16 into `path`; after the path of `folder` (and a
// backslash where one is needed) when `folder` is given. False if it does
// not convert or fit, with the thread's last error saying which (a sequence
// its encoding does not know, or a path too long); `path` may then hold
// part of it.
bool make_wide_path(std::string_view text, NameEncoding encoding, WideRead read, WidePath* path,
                    const WidePath* folder) {
  path->length = 0;
  if (folder != nullptr) {
    *path = *folder;
    if (needs_separator(*path) && path->length < MAX_PATH) path->text[path->length++] = L'\\';
  }
  path->text[path->length] = L'\0';
  if (text.empty()) return true;
  // No room must fail here: given none, the conversion only counts the
  // units it would need.
  const int room = MAX_PATH - path->length;
  if (room <= 0 || text.size() > static_cast<std::size_t>(INT_MAX)) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  const bool strict = read == WideRead::kStrictly || encoding == NameEncoding::kUtf8;
  const int units = ::MultiByteToWideChar(
      name_code_page(encoding), strict ? MB_ERR_INVALID_CHARS : 0, text.data(),
      static_cast<int>(text.size()), path->text + path->length, room);
  if (units <= 0) {
    // A buffer too small for the text is a path too long.
    if (::GetLastError() != ERROR_NO_UNICODE_TRANSLATION) {
      ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    }
    return false;
  }
  path->length += units;
  path->text[path->length] = L'\0';
  return true;
}

namespace {

std::u16string_view as_utf16(const WidePath& path) {
  // wchar_t is a UTF-16 unit on Windows.
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return {reinterpret_cast<const char16_t*>(path.text), static_cast<std::size_t>(path.length)};
}

// An opened target directory: its path, converted once, onto which the
// names of output files are joined, and a handle on the directory itself
// that denies delete sharing, so that while parex holds it no program can
// rename or remove the directory (and so put something else in its place).
struct OpenedFolder {
  WidePath path;  // empty for the current directory: names stay relative
  HANDLE handle;
};

// The opened folder behind `directory`, or nullptr for kCurrentDirectory.
const OpenedFolder* opened_folder(Directory directory) {
  if (directory.handle == kCurrentDirectory.handle) return nullptr;
  return reinterpret_cast<const OpenedFolder*>(directory.handle);
}

// The path that names are joined onto in `directory`, or nullptr for none.
const WidePath* directory_path(Directory directory) {
  const OpenedFolder* folder = opened_folder(directory);
  return folder == nullptr ? nullptr : &folder->path;
}

// The longest path of a file that parex creates, in UTF-16 units: MAX_PATH
// with the terminating 0, as Windows documents it. (Before every name went
// through UTF-16, a byte-string path was held to MAX_PATH bytes, which
// counted a two-byte character twice.)
constexpr int kMaxOutputPathLength = MAX_PATH - 1;

// The directory's path and `name` joined into `path`; false if `name` is
// empty or does not convert, or the whole is longer than
// kMaxOutputPathLength.
// On false the thread's last error says the name is too long, or that it
// holds a sequence its encoding does not know.
bool join_path(Directory directory, const char* name, NameEncoding encoding, WidePath* path) {
  if (*name == '\0') {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (!make_wide_path(name, encoding, WideRead::kAsFileFunctions, path,
                      directory_path(directory))) {
    return false;
  }
  if (path->length > kMaxOutputPathLength) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

// Opens the existing file `wide` for binary reading. Without
// FILE_FLAG_BACKUP_SEMANTICS in `flags` a directory cannot be opened at all.
bool open_wide_for_reading(const WidePath& wide, File* file, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE handle =
      ::CreateFileW(wide.text, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  file->handle = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

}  // namespace

bool open_for_reading(const char* path, File* file) {
  WidePath wide;
  return make_wide_path(path, NameEncoding::kSystem, WideRead::kAsFileFunctions, &wide) &&
         open_wide_for_reading(wide, file);
}

bool duplicate_descriptor(int descriptor, File* file) {
  const intptr_t os_handle = ::_get_osfhandle(descriptor);
  if (os_handle == -1) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  HANDLE duplicate = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  if (::DuplicateHandle(process, reinterpret_cast<HANDLE>(os_handle), process, &duplicate, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
    return false;
  }
  file->handle = reinterpret_cast<std::intptr_t>(duplicate);
  return true;
}

DirectoryMade make_directory(const char* path) {
  return make_directory(path, NameEncoding::kSystem);
}

DirectoryMade make_directory(const char* path, NameEncoding encoding) {
  WidePath wide;
  if (!make_wide_path(path, encoding, WideRead::kAsFileFunctions, &wide)) {
    return DirectoryMade::kFailed;
  }
  if (::CreateDirectoryW(wide.text, nullptr) != 0) return DirectoryMade::kCreated;
  // Another process may create it at the same moment; either way it exists.
  return ::GetLastError() == ERROR_ALREADY_EXISTS ? DirectoryMade::kExisted
                                                  : DirectoryMade::kFailed;
}

namespace {

// Opens the directory `wide` as an OpenedFolder whose names are joined onto
// `joined`; a reparse point (link, junction) there is refused when `links`
// says so. Reading and writing may be shared, deleting not: that is what
// keeps the directory in place.
bool open_folder(const WidePath& wide, const WidePath& joined, LinkRule links,
                 Directory* directory) {
  const DWORD no_follow = links == LinkRule::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  const HANDLE handle =
      ::CreateFileW(wide.text, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | no_follow, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD wanted = FILE_ATTRIBUTE_DIRECTORY;
  const DWORD refused = links == LinkRule::kRefuse ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
  OpenedFolder* folder = nullptr;
  if (::GetFileInformationByHandle(handle, &info) != 0 &&
      (info.dwFileAttributes & (wanted | refused)) == wanted) {
    folder = new (std::nothrow) OpenedFolder{joined, handle};
  }
  if (folder == nullptr) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_DIRECTORY);
    return false;
  }
  *directory = Directory{reinterpret_cast<std::intptr_t>(folder)};
  return true;
}

}  // namespace

bool open_directory(const char* path, LinkRule links, Directory* directory) {
  return open_directory(path, links, directory, NameEncoding::kSystem);
}

bool open_directory(const char* path, LinkRule links, Directory* directory, NameEncoding encoding) {
  WidePath wide;
  if (!make_wide_path(path, encoding, WideRead::kAsFileFunctions, &wide)) return false;
  return open_folder(wide, wide, links, directory);
}

bool open_current_directory(Directory* directory) {
  WidePath dot;
  dot.text[0] = L'.';
  dot.text[1] = L'\0';
  dot.length = 1;
  WidePath none;
  none.text[0] = L'\0';
  none.length = 0;
  return open_folder(dot, none, LinkRule::kFollow, directory);
}

bool for_each_plain_file(Directory directory, NameEncoding encoding,
                         void (*each)(std::string_view name, void* context), void* context) {
  const WidePath* folder = directory_path(directory);
  WidePath pattern;
  int at = 0;
  if (folder != nullptr && folder->length > 0) {
    if (folder->length + 2 > MAX_PATH) {
      ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    std::memcpy(pattern.text, folder->text,
                sizeof(wchar_t) * static_cast<std::size_t>(folder->length));
    at = folder->length;
    if (pattern.text[at - 1] != L'\\' && pattern.text[at - 1] != L'/') pattern.text[at++] = L'\\';
  }
  pattern.text[at++] = L'*';
  pattern.text[at] = L'\0';
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.text, &found);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  constexpr DWORD kNotPlain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  do {
    if ((found.dwFileAttributes & kNotPlain) != 0) continue;
    char name[4 * MAX_PATH];
    BOOL lossy = FALSE;
    const UINT code_page = name_code_page(encoding);
    const int bytes = ::WideCharToMultiByte(code_page, 0, found.cFileName, -1, name, sizeof name,
                                            nullptr, code_page == CP_UTF8 ? nullptr : &lossy);
    if (bytes > 1 && !lossy) each({name, static_cast<std::size_t>(bytes - 1)}, context);
  } while (::FindNextFileW(search, &found) != 0);
  ::FindClose(search);
  return true;
}

void close_directory(Directory directory) {
  const OpenedFolder* folder = opened_folder(directory);
  if (folder == nullptr) return;
  ::CloseHandle(folder->handle);
  delete folder;
}

namespace {

// True if `a` and `b` name one file as the file system finds names: without
// the dots and spaces at their ends, and without regard to letter case.
bool same_stored_name(std::u16string_view a, std::u16string_view b) {
  const std::u16string_view stored_a = windows_stored_name(a);
  const std::u16string_view stored_b = windows_stored_name(b);
  return ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(stored_a.data()),
                                static_cast<int>(stored_a.size()),
                                reinterpret_cast<const wchar_t*>(stored_b.data()),
                                static_cast<int>(stored_b.size()), TRUE) == CSTR_EQUAL;
}

// The longest path the system can report, in UTF-16 units with the end
// mark: it keeps a path's length as a 16-bit count of bytes.
constexpr DWORD kLongestFinalPath = 32768;

// True if the open file `handle` is known in its folder by the name that
// `path` ends in. A name can also reach a file as the short (8.3) alias of
// another name: then the file's own name differs, and the name the archive
// asked for is not the file that was opened.
bool opened_by_own_name(HANDLE handle, const WidePath& path) {
  // The normalized path has each short component replaced by its long name,
  // so it ends in the file's own name, whichever name opened it (the name
  // the file was opened by, as FileNameInfo gives it, would still be the
  // alias). Without a volume it is a plain "\folder\name" path. A thread
  // checks one file at a time, so the buffer is one per thread, off the
  // stack.
  thread_local wchar_t own_path[kLongestFinalPath];
  const DWORD length = ::GetFinalPathNameByHandleW(handle, own_path, kLongestFinalPath,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
  // 0 is a failure; a length that does not fit is the room it would need.
  if (length == 0 || length >= kLongestFinalPath) return false;
  const std::u16string_view own(reinterpret_cast<const char16_t*>(own_path), length);
  const std::u16string_view asked = as_utf16(path);
  const auto last_name = [](std::u16string_view text) {
    const std::size_t separator = text.find_last_of(u"\\/");
    return separator == std::u16string_view::npos ? text : text.substr(separator + 1);
  };
  return same_stored_name(last_name(own), last_name(asked));
}

// Whether the file that open_output opened is one it may write to
// (kOpened), or why not: for kCreateOnly it must be a disk file (console
// names such as CONIN$ open a console whatever the disposition); for
// kOpenExisting also no reparse point (a link opened as itself) and known by
// the name that `path` asked for.
OutputOpen acceptable_output(File file, OutputMode mode, const WidePath& path) {
  if (mode == OutputMode::kCreateOnly) {
    return is_regular_file(file) ? OutputOpen::kOpened : OutputOpen::kNotRegular;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!information_of(file, &info)) return OutputOpen::kFailed;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return OutputOpen::kLink;
  return opened_by_own_name(handle_of(file), path) ? OutputOpen::kOpened : OutputOpen::kOtherName;
}

// Why an existing name could not be opened for writing: a directory
// refuses it as access denied, which would read as a matter of rights, so
// whether a directory stands there is asked. Else the open's own error.
OutputOpen refused_existing(const WidePath& path) {
  const DWORD error = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(path.text);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return OutputOpen::kNotRegular;
  }
  ::SetLastError(error);
  return OutputOpen::kFailed;
}

}  // namespace

namespace {

// open_output, a new file taking the security descriptor that `security`
// holds (nullptr: the folder's rights alone).
OutputOpen open_output_with(Directory directory, const char* name, NameEncoding encoding,
                            OutputMode mode, SECURITY_ATTRIBUTES* security, File* file) {
  WidePath path;
  if (!join_path(directory, name, encoding, &path)) return OutputOpen::kFailed;
  const bool create_only = mode == OutputMode::kCreateOnly;
  // Reading the attributes lets the caller check what it opened. A reparse
  // point (symbolic link, junction) is opened as itself, never followed. An
  // existing file is opened without delete sharing: while parex holds it, no
  // program can rename it or remove a name of it (a rename over its name
  // included), so the file that was checked stays the one that is written.
  const DWORD sharing = create_only ? kShareAll : kShareAllButDelete;
  const HANDLE handle =
      ::CreateFileW(path.text, GENERIC_WRITE | FILE_READ_ATTRIBUTES, sharing, security,
                    create_only ? CREATE_NEW : OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    file->handle = reinterpret_cast<std::intptr_t>(handle);
    const OutputOpen acceptable = acceptable_output(*file, mode, path);
    if (acceptable != OutputOpen::kOpened) {
      const DWORD error = ::GetLastError();
      close_file(*file);
      ::SetLastError(error);
    }
    return acceptable;
  }
  if (!create_only) return refused_existing(path);
  const DWORD error = ::GetLastError();
  // A directory refuses the create as access denied, so whether something
  // stands under the name is asked as well; a link that leads nowhere
  // exists too, though it has no attributes.
  const bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                      ::GetFileAttributesW(path.text) != INVALID_FILE_ATTRIBUTES;
  ::SetLastError(error);
  return exists ? OutputOpen::kExists : OutputOpen::kFailed;
}

}  // namespace

OutputOpen open_output(Directory directory, const char* name, NameEncoding encoding,
                       OutputMode mode, File* file) {
  return open_output_with(directory, name, encoding, mode, nullptr, file);
}

RegularOpen open_regular_in(Directory directory, const char* name, NameEncoding encoding,
                            File* file) {
  WidePath path;
  if (!join_path(directory, name, encoding, &path)) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return RegularOpen::kFailed;
  }
  // Looked at first: the attributes are the name's own, a link's not its
  // target's. Then the name is opened as itself (a reparse point is never
  // followed) and what the handle shows is checked again, in case something
  // else was put under the name meanwhile.
  constexpr DWORD kNoPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  const DWORD attributes = ::GetFileAttributesW(path.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return RegularOpen::kFailed;
  if ((attributes & kNoPlainFile) != 0) return RegularOpen::kNotRegular;
  const HANDLE handle =
      ::CreateFileW(path.text, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return RegularOpen::kFailed;
  file->handle = reinterpret_cast<std::intptr_t>(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (!is_regular_file(*file) || !information_of(*file, &info) ||
      (info.dwFileAttributes & kNoPlainFile) != 0) {
    close_file(*file);
    return RegularOpen::kNotRegular;
  }
  // A short alias reaches a file of another name: the file of this name is
  // not there.
  if (!opened_by_own_name(handle, path)) {
    close_file(*file);
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return RegularOpen::kFailed;
  }
  return RegularOpen::kOpened;
}

bool remove_written_file(Directory directory, const char* name, NameEncoding encoding,
                         const FileIdentity& identity) {
  WidePath path;
  if (!join_path(directory, name, encoding, &path)) return false;
  // Removed through the handle that was checked, so it is that file that
  // goes, whatever the name comes to stand for meanwhile.
  const HANDLE handle = ::CreateFileW(path.text, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const File file{reinterpret_cast<std::intptr_t>(handle)};
  FileFacts facts;
  bool removed = false;
  if (file_facts(file, &facts) && facts.regular && same_identity(facts.identity, identity)) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    removed = ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                           sizeof disposition) != 0;
  }
  ::CloseHandle(handle);
  return removed;
}

bool names_stay_while_open() { return true; }

namespace {

// The part of a file's DACL that is its own, as a security descriptor for
// a new file in the same folder: its own entries (not those its folder
// hands down, which the new file gets from the folder anyway) and whether
// it refuses the folder's.
struct OwnAccessList {
  bool needed;                     // the file has entries or a refusal of its own to keep
  SECURITY_DESCRIPTOR descriptor;  // what the new file is created with
  ACL* entries;                    // its DACL, LocalAlloc'ed; nullptr for a DACL that grants all
};

// True if `entry`, an entry of a DACL, is the file's own.
bool is_own_entry(const void* entry) {
  return (static_cast<const ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0;
}

// Builds in `*own` an access list of the entries of `dacl` that are the
// file's own. Returns false, with GetLastError telling why, if it cannot.
bool copy_own_entries(const ACL* dacl, OwnAccessList* own) {
  ACL_SIZE_INFORMATION size{};
  if (::GetAclInformation(const_cast<ACL*>(dacl), &size, sizeof size, AclSizeInformation) == 0) {
    return false;
  }
  own->entries = static_cast<ACL*>(::LocalAlloc(LPTR, size.AclBytesInUse));
  if (own->entries == nullptr ||
      ::InitializeAcl(own->entries, size.AclBytesInUse, dacl->AclRevision) == 0) {
    return false;
  }
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* entry = nullptr;
    if (::GetAce(const_cast<ACL*>(dacl), i, &entry) == 0) return false;
    if (!is_own_entry(entry)) continue;
    own->needed = true;
    if (::AddAce(own->entries, dacl->AclRevision, MAXDWORD, entry,
                 static_cast<const ACE_HEADER*>(entry)->AceSize) == 0) {
      return false;
    }
  }
  return true;
}

// Reads what of the DACL of the open file `handle` is its own into `*own`
// (GetSecurityInfo: the handle that open_output opened may read it). Returns
// false, with GetLastError telling why, if it cannot be read or copied.
bool read_own_access_list(HANDLE handle, OwnAccessList* own) {
  *own = OwnAccessList{};
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  const DWORD got = ::GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &dacl, nullptr, &read);
  if (got != ERROR_SUCCESS) {
    ::SetLastError(got);
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool copied = ::GetSecurityDescriptorControl(read, &control, &revision) != 0 &&
                ::InitializeSecurityDescriptor(&own->descriptor, SECURITY_DESCRIPTOR_REVISION) != 0;
  // No DACL at all grants everyone everything: the new file keeps that too.
  own->needed = dacl == nullptr || (control & SE_DACL_PROTECTED) != 0;
  if (copied && dacl != nullptr) copied = copy_own_entries(dacl, own);
  copied = copied && ::SetSecurityDescriptorDacl(&own->descriptor, TRUE, own->entries, FALSE) != 0;
  if (copied && (control & SE_DACL_PROTECTED) != 0) {
    copied =
        ::SetSecurityDescriptorControl(&own->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != 0;
  }
  const DWORD error = ::GetLastError();
  ::LocalFree(read);
  ::SetLastError(error);
  if (!copied) own->needed = false;
  return copied;
}

}  // namespace

// The old file is closed first: it denies delete sharing, to parex's own
// removal too. Once it is closed its name may change again, but removing
// a name changes no file's bytes, and the create is exclusive. The new file
// is created with the entries of the old one's DACL that were its own, in
// the one call (where SetSecurityInfo afterwards would leave it a moment
// with the folder's rights alone), and gets the folder's as any file parex
// creates there does, unless the old one refused them.
Replaced replace_output(Directory directory, const char* name, NameEncoding encoding,
                        const FileFacts&, File* file, NotKept* not_kept) {
  *not_kept = NotKept{};
  OwnAccessList own;
  if (!read_own_access_list(handle_of(*file), &own)) {
    *not_kept = {true, false, static_cast<int>(::GetLastError())};
  }
  close_file(*file);
  WidePath path;
  if (!join_path(directory, name, encoding, &path) || ::DeleteFileW(path.text) == 0) {
    ::LocalFree(own.entries);
    return Replaced::kFailed;
  }
  SECURITY_ATTRIBUTES security{sizeof security, &own.descriptor, FALSE};
  OutputOpen made = open_output_with(directory, name, encoding, OutputMode::kCreateOnly,
                                     own.needed ? &security : nullptr, file);
  if (made == OutputOpen::kFailed && own.needed) {
    // A file system that refuses the list is given none: the file is made
    // as any other is there, and the user told.
    *not_kept = {true, false, static_cast<int>(::GetLastError())};
    made = open_output_with(directory, name, encoding, OutputMode::kCreateOnly, nullptr, file);
  }
  ::LocalFree(own.entries);
  switch (made) {
    case OutputOpen::kOpened:
      return Replaced::kReplaced;
    case OutputOpen::kExists:
      return Replaced::kNameTaken;
    default:
      return Replaced::kFailed;
  }
}

bool same_file_name(std::string_view a, std::string_view b, NameEncoding encoding) {
  // As the file system finds them: without the dots and spaces at their ends,
  // and without regard to letter case.
  WidePath wide_a;
  WidePath wide_b;
  if (!make_wide_path(a, encoding, WideRead::kStrictly, &wide_a) ||
      !make_wide_path(b, encoding, WideRead::kStrictly, &wide_b)) {
    return a == b;
  }
  return same_stored_name(as_utf16(wide_a), as_utf16(wide_b));
}

bool is_regular_file(File file) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileType(handle_of(file)) == FILE_TYPE_DISK && information_of(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

bool file_id_of(File file, FILE_ID_INFO* id) {
  return ::GetFileInformationByHandleEx(handle_of(file), FileIdInfo, id, sizeof *id) != 0;
}

// The identity of `file`. The 128-bit file id tells files apart on every
// file system, and it is known of handles that answer no other query: under
// Wine, a standard stream that the host opened gives its file's id, but no
// volume (serial 0) and no BY_HANDLE_FILE_INFORMATION. Systems before
// Windows 8 have no file id query: there the volume serial and the 64-bit
// file index of `info` (when given) stand in.
FileIdentity identity_of(File file, const BY_HANDLE_FILE_INFORMATION* info) {
  FILE_ID_INFO id;
  if (file_id_of(file, &id)) {
    FileIdentity identity{true, id.VolumeSerialNumber, {0, 0}};
    static_assert(sizeof id.FileId == sizeof identity.number);
    std::memcpy(identity.number, &id.FileId, sizeof identity.number);
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION own;
  if (info == nullptr) {
    if (!information_of(file, &own)) return FileIdentity{false, 0, {0, 0}};
    info = &own;
  }
  // A serial of 0 would match every volume: the old query always tells one.
  const std::uint64_t index = (std::uint64_t{info->nFileIndexHigh} << 32) | info->nFileIndexLow;
  return FileIdentity{
      true, std::uint64_t{info->dwVolumeSerialNumber} + (std::uint64_t{1} << 32), {index, 0}};
}

}  // namespace

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  // A handle whose volume is not told is taken to lie on the other's
  // volume, so standard output is recognised as the file it is.
  return a.known && b.known && a.number[0] == b.number[0] && a.number[1] == b.number[1] &&
         (a.volume == b.volume || a.volume == 0 || b.volume == 0);
}

bool file_facts(File file, FileFacts* facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!information_of(file, &info)) return false;
  facts->regular = ::GetFileType(handle_of(file)) == FILE_TYPE_DISK &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  facts->other_names = info.nNumberOfLinks > 1;
  facts->length = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  facts->identity = identity_of(file, &info);
  // Access rights come from the folder here, not from the file replaced.
  facts->access = 0;
  facts->owner = 0;
  facts->group = 0;
  return true;
}

bool same_file(File a, File b) {
  return same_identity(identity_of(a, nullptr), identity_of(b, nullptr));
}

bool truncate_to_empty(File file) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  return ::SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN) != 0 &&
         ::SetEndOfFile(handle_of(file)) != 0;
}

bool file_length(File file, std::uint64_t* length) {
  LARGE_INTEGER size;
  if (::GetFileSizeEx(handle_of(file), &size) == 0 || size.QuadPart < 0) return false;
  *length = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

bool file_position(File file, std::uint64_t* position) {
  if (::GetFileType(handle_of(file)) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER at;
  if (::SetFilePointerEx(handle_of(file), zero, &at, FILE_CURRENT) == 0 || at.QuadPart < 0) {
    return false;
  }
  *position = static_cast<std::uint64_t>(at.QuadPart);
  return true;
}

OutputKind output_kind(File file) {
  switch (::GetFileType(handle_of(file))) {
    case FILE_TYPE_DISK:
      return is_regular_file(file) ? OutputKind::kRegularFile : OutputKind::kOther;
    case FILE_TYPE_PIPE:
      return OutputKind::kPipe;
    default:
      return OutputKind::kOther;
  }
}

std::size_t memory_page_size() {
  static const std::size_t size = [] {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwPageSize > 0 ? static_cast<std::size_t>(info.dwPageSize) : std::size_t{4096};
  }();
  return size;
}

std::size_t read_at(File file, std::uint64_t offset, void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // On a handle opened for synchronous access, the offset in OVERLAPPED
    // says where the read starts; it reaches every 64-bit position.
    const std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const auto want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    DWORD got = 0;
    // Past the end ReadFile fails with ERROR_HANDLE_EOF or delivers nothing.
    if (::ReadFile(handle_of(file), static_cast<char*>(buffer) + done, want, &got, &where) == 0 ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

bool write_all(File file, const void* buffer, std::size_t count) {
  const char* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const auto want = static_cast<DWORD>(std::min(count, kMaxTransfer));
    DWORD put = 0;
    if (::WriteFile(handle_of(file), bytes, want, &put, nullptr) == 0) return false;
    if (put == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += put;
    count -= put;
  }
  return true;
}

bool close_file(File file) { return ::CloseHandle(handle_of(file)) != 0; }

bool file_names_ignore_case() { return true; }

NameFolding name_folding(Directory) { return NameFolding::kSystem; }

namespace {

// Windows' number of each TextCodePage.
constexpr UINT kCodePages[kTextCodePageCount] = {kCodePage932, 936, 949, 950, CP_UTF8};

UINT code_page_of(TextCodePage page) { return kCodePages[static_cast<std::size_t>(page)]; }

}  // namespace

bool conversion_available(TextCodePage page) { return ::IsValidCodePage(code_page_of(page)) != 0; }

bool char_to_utf8(TextCodePage page, std::string_view character, char (&utf8)[kMaxUtf8CharLength],
                  std::size_t* length) {
  if (character.empty() || character.size() > kMaxUtf8CharLength) return false;
  // One character is one UTF-16 unit, or two (a surrogate pair) in UTF-8.
  wchar_t wide[2];
  const int units =
      ::MultiByteToWideChar(code_page_of(page), MB_ERR_INVALID_CHARS, character.data(),
                            static_cast<int>(character.size()), wide, 2);
  if (units <= 0) return false;
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8,
                                          static_cast<int>(sizeof utf8), nullptr, nullptr);
  if (bytes <= 0) return false;
  *length = static_cast<std::size_t>(bytes);
  return true;
}

std::size_t last_component_offset(std::string_view path, NameEncoding encoding) {
  // A byte that begins a two-byte character of the path's code page takes
  // the next one with it, so a 0x5C there is no backslash. UTF-8 has no such
  // bytes below 0x80.
  const UINT code_page = name_code_page(encoding);
  std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  for (std::size_t i = start; i < path.size(); ++i) {
    const char byte = path[i];
    if (byte == '/' || byte == '\\') {
      start = i + 1;
    } else if (code_page != CP_UTF8 &&
               ::IsDBCSLeadByteEx(code_page, static_cast<BYTE>(byte)) != 0) {
      ++i;
    }
  }
  return std::min(start, path.size());
}

bool utf8_to_code_page(TextCodePage page, std::string_view utf8, char* bytes, std::size_t capacity,
                       std::size_t* length) {
  WidePath wide;
  if (utf8.empty() || capacity > INT_MAX ||
      !make_wide_path(utf8, NameEncoding::kUtf8, WideRead::kStrictly, &wide)) {
    return false;
  }
  if (page == TextCodePage::kUtf8) {
    // Well formed, as the conversion above found: the bytes themselves.
    if (utf8.size() > capacity) return false;
    *length = utf8.copy(bytes, utf8.size());
    return true;
  }
  // Without best-fit characters, a character that the code page lacks
  // becomes the default character, and the call says so.
  BOOL used_default = FALSE;
  const int written =
      ::WideCharToMultiByte(code_page_of(page), WC_NO_BEST_FIT_CHARS, wide.text, wide.length, bytes,
                            static_cast<int>(capacity), nullptr, &used_default);
  if (written <= 0 || used_default) return false;
  *length = static_cast<std::size_t>(written);
  return true;
}

bool is_reserved_name(std::string_view name, NameEncoding encoding) {
  if (name.empty()) return false;
  // Check the name as the file functions will read it: a UTF-8 name as the
  // wide one it becomes; bytes in the ANSI code page, or in the OEM one if
  // the program was switched to that. Where that code page is not 932, a
  // 0x5C after a byte 0x81 to 0x9F or 0xE0 to 0xFC is a backslash after all,
  // and the name a path into a subfolder. Longer names do not fit the file
  // functions' buffers; they could not be opened anyway, and neither can a
  // name that does not convert.
  WidePath wide;
  if (!make_wide_path(name, encoding, WideRead::kStrictly, &wide)) return true;
  return is_reserved_windows_name(as_utf16(wide));
}

// ---------------------------------------------------------------------------
// Replacing a whole file. Paths go to the wide functions, converted from the
// file functions' code page or from UTF-8 as their encoding says.

namespace {

// How many names create_temporary_beside tries before it gives up.
constexpr int kTemporaryAttempts = 100;

// `path`, encoded as `encoding`, as the wide file functions read it; false,
// with the thread's last error set, if it is empty, does not convert or does
// not fit.
bool wide_path_of(std::string_view path, NameEncoding encoding, WidePath* wide) {
  if (!make_wide_path(path, encoding, WideRead::kAsFileFunctions, wide) || wide->length == 0) {
    ::SetLastError(wide->length == 0 ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

// A number that differs between processes, calls and attempts, for the
// temporary file's name. Uniqueness comes from the exclusive create; this
// only makes a clash unlikely.
std::uint32_t temporary_salt(int attempt) {
  // Counted across the threads of the process, so no two calls share a count.
  static std::atomic<std::uint32_t> calls = 0;
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  std::uint64_t mixed = std::uint64_t{::GetCurrentProcessId()} * 0x9E3779B97F4A7C15u;
  mixed ^= static_cast<std::uint64_t>(now.QuadPart) + (std::uint64_t{++calls} << 32);
  mixed += static_cast<std::uint64_t>(attempt) * 0xBF58476D1CE4E5B9u;
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 29));
}

// Creates `wide` exclusively for writing; false with the last error set.
bool create_new(const WidePath& wide, File* file) {
  const HANDLE handle = ::CreateFileW(wide.text, GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  file->handle = reinterpret_cast<std::intptr_t>(handle);
  // A path that reaches a device opens it whatever the disposition.
  if (is_regular_file(*file)) return true;
  close_file(*file);
  ::SetLastError(ERROR_INVALID_NAME);
  return false;
}

// Opens the folder that holds the last component of `path` (encoded as
// `encoding`) as open_directory opens a folder, links followed: what comes
// before that component, or the current folder when nothing does.
bool open_folder_of(const char* path, NameEncoding encoding, Directory* directory) {
  const std::string_view whole = path;
  const std::size_t name = last_component_offset(whole, encoding);
  if (name == 0) return open_current_directory(directory);
  WidePath wide;
  return wide_path_of(whole.substr(0, name), encoding, &wide) &&
         open_folder(wide, wide, LinkRule::kFollow, directory);
}

// The path of the temporary file: its folder's path and its name.
bool temporary_path(const TemporaryFile& temporary, WidePath* path) {
  if (join_path(temporary.folder, temporary.name, NameEncoding::kSystem, path)) return true;
  ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return false;
}

// Creates a new file of a name of its own in the folder that `temporary`
// holds; false with the last error set.
bool create_in_folder(TemporaryFile* temporary) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::snprintf(temporary->name, sizeof temporary->name, ".parex-%08x",
                  static_cast<unsigned>(temporary_salt(attempt)));
    WidePath wide;
    if (!temporary_path(*temporary, &wide)) return false;
    if (create_new(wide, &temporary->file)) return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

}  // namespace

bool open_path_for_reading(const char* path, NameEncoding encoding, File* file) {
  // A directory opens too, as open() opens one on POSIX, so that the caller
  // tells it apart as no regular file: a failure here must mean that the
  // file cannot be read, or that nothing stands at the path. (The flag
  // overrides access checks only for a process that has enabled its backup
  // privilege, which parex never does.)
  WidePath wide;
  return wide_path_of(path, encoding, &wide) &&
         open_wide_for_reading(wide, file, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS);
}

bool create_temporary_beside(const char* path, NameEncoding encoding, TemporaryFile* temporary) {
  // The folder is held without delete sharing from here to the rename, so
  // the rename lands in the folder the file was created in.
  if (!open_folder_of(path, encoding, &temporary->folder)) return false;
  if (!create_in_folder(temporary)) {
    const DWORD error = ::GetLastError();
    close_directory(temporary->folder);
    ::SetLastError(error);
    return false;
  }
  temporary->encoding = encoding;
  return true;
}

namespace {

const wchar_t* digest_name(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha256:
      return BCRYPT_SHA256_ALGORITHM;
    case DigestAlgorithm::kSha1:
      return BCRYPT_SHA1_ALGORITHM;
    case DigestAlgorithm::kMd5:
      return BCRYPT_MD5_ALGORITHM;
  }
  return BCRYPT_SHA256_ALGORITHM;
}

}  // namespace

bool begin_digest(DigestAlgorithm algorithm, Digester* digester) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&provider, digest_name(algorithm), nullptr, 0))) {
    return false;
  }
  // The hash object's memory is the system's (a null buffer, as CNG allows).
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
    ::BCryptCloseAlgorithmProvider(provider, 0);
    return false;
  }
  digester->state[0] = reinterpret_cast<std::uintptr_t>(provider);
  digester->state[1] = reinterpret_cast<std::uintptr_t>(hash);
  return true;
}

// CNG is part of the system, linked as any of its DLLs.
std::string_view digest_library_not_loaded() { return {}; }

void add_to_digest(Digester* digester, const void* bytes, std::size_t count) {
  const auto hash = reinterpret_cast<BCRYPT_HASH_HANDLE>(digester->state[1]);
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const ULONG piece = count > 0x40000000u ? 0x40000000u : static_cast<ULONG>(count);
    ::BCryptHashData(hash, const_cast<PUCHAR>(at), piece, 0);
    at += piece;
    count -= piece;
  }
}

std::size_t end_digest(Digester* digester, unsigned char (&digest)[kMaxDigestSize]) {
  const auto provider = reinterpret_cast<BCRYPT_ALG_HANDLE>(digester->state[0]);
  const auto hash = reinterpret_cast<BCRYPT_HASH_HANDLE>(digester->state[1]);
  DWORD length = 0;
  ULONG got = 0;
  const bool sized =
      BCRYPT_SUCCESS(::BCryptGetProperty(
          hash, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0)) &&
      length <= kMaxDigestSize;
  const bool ended = sized && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, length, 0));
  ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(provider, 0);
  return ended ? length : 0;
}

void take_owner_of(File old, File file) {
  // The handles at hand may read and write data only: each is opened again
  // for its security descriptor alone. The discretionary access list is what
  // keeps a private archive private here; the owner is the creator's unless
  // privileges say otherwise, as for any file written anew.
  const HANDLE reader = ::ReOpenFile(handle_of(old), READ_CONTROL, kShareAll, 0);
  if (reader == INVALID_HANDLE_VALUE) return;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(reader, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                        nullptr, &descriptor) == ERROR_SUCCESS) {
    const HANDLE writer = ::ReOpenFile(handle_of(file), WRITE_DAC, kShareAll, 0);
    if (writer != INVALID_HANDLE_VALUE) {
      ::SetSecurityInfo(writer, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, list,
                        nullptr);
      ::CloseHandle(writer);
    }
    ::LocalFree(descriptor);
  }
  ::CloseHandle(reader);
}

bool flush_to_disk(File file) { return ::FlushFileBuffers(handle_of(file)) != 0; }

bool rename_over(const TemporaryFile& temporary, const char* path) {
  WidePath from;
  WidePath to;
  return temporary_path(temporary, &from) && wide_path_of(path, temporary.encoding, &to) &&
         ::MoveFileExW(from.text, to.text, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove_temporary(const TemporaryFile& temporary) {
  WidePath wide;
  return temporary_path(temporary, &wide) && ::DeleteFileW(wide.text) != 0;
}

void release_temporary(const TemporaryFile& temporary) { close_directory(temporary.folder); }

int last_system_error() { return static_cast<int>(::GetLastError()); }

namespace {

// The system's codes that parex meets, with the errno value the C runtime
// gives each; the rest read as EIO.
struct ErrnoOfCode {
  DWORD code;
  int value;
};

constexpr ErrnoOfCode kErrnoOfCode[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},        {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},       {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_ACCESS_DENIED, EACCES},       {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},      {ERROR_WRITE_PROTECT, EACCES},
    {ERROR_FILE_EXISTS, EEXIST},         {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_INVALID_HANDLE, EBADF},       {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},         {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_BROKEN_PIPE, EPIPE},          {ERROR_NO_DATA, EPIPE},
    {ERROR_INVALID_PARAMETER, EINVAL},   {ERROR_NOT_SUPPORTED, ENOSYS},
};

}  // namespace

int errno_value(int error) {
  for (const ErrnoOfCode& known : kErrnoOfCode) {
    if (known.code == static_cast<DWORD>(error)) return known.value;
  }
  return EIO;
}

bool is_missing_file_error(int error) {
  const auto code = static_cast<DWORD>(error);
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

std::size_t system_error_text(int error, NameEncoding encoding, char* text, std::size_t capacity) {
  if (capacity == 0) return 0;
  constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  wchar_t wide[512];
  const auto code = static_cast<DWORD>(error);
  // English where the system has it, else the user's language.
  DWORD units = ::FormatMessageW(kFlags, nullptr, code,
                                 MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), wide, 512, nullptr);
  if (units == 0) units = ::FormatMessageW(kFlags, nullptr, code, 0, wide, 512, nullptr);
  // The text ends with a period and a line end, which the caller's line supplies.
  while (units > 0 && (wide[units - 1] == L'\r' || wide[units - 1] == L'\n' ||
                       wide[units - 1] == L' ' || wide[units - 1] == L'.')) {
    --units;
  }
  int bytes = 0;
  if (units > 0) {
    bytes = ::WideCharToMultiByte(name_code_page(encoding), 0, wide, static_cast<int>(units), text,
                                  static_cast<int>(capacity - 1), nullptr, nullptr);
  }
  if (bytes <= 0) bytes = std::snprintf(text, capacity, "system error %lu", code);
  if (bytes < 0) bytes = 0;
  const std::size_t length = std::min(static_cast<std::size_t>(bytes), capacity - 1);
  text[length] = '\0';
  return length;
}

namespace {

// What a new thread calls: the system's shape of function around ours.
struct ThreadStart {
  void (*run)(void*);
  void* context;
};

DWORD WINAPI run_thread(LPVOID start) {
  const ThreadStart given = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  given.run(given.context);
  return 0;
}

}  // namespace

bool start_thread(void (*run)(void*), void* context, Thread* thread) {
  ThreadStart* start = new (std::nothrow) ThreadStart{run, context};
  if (start == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  const HANDLE started = ::CreateThread(nullptr, 0, run_thread, start, 0, nullptr);
  if (started == nullptr) {
    const DWORD error = ::GetLastError();
    delete start;
    ::SetLastError(error);
    return false;
  }
  thread->handle = reinterpret_cast<std::uintptr_t>(started);
  return true;
}

void join_thread(Thread thread) {
  const HANDLE handle = reinterpret_cast<HANDLE>(thread.handle);
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
}

}  // namespace parex

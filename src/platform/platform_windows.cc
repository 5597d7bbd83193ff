// Windows implementation of the platform layer, over the Win32 API. File
// names go to the ANSI functions byte for byte, so the system reads them in
// its ANSI code page (932 on a Japanese system). Files are raw handles, so
// their bytes pass unchanged; standard output and standard error stay the C
// runtime's text streams, which end each line with CR LF.
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"

namespace parex {

namespace {

// Other programs may go on reading, writing, renaming or deleting a file that
// parex holds open: no exclusive access is taken.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Largest count handed to one ReadFile or WriteFile call, well inside a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// Longest command line Windows passes to a program, in bytes of the ANSI code
// page (up to two per character), with room for the terminating 0x00.
constexpr std::size_t kCommandLineCapacity = 2 * 32768;

HANDLE handle_of(File file) { return reinterpret_cast<HANDLE>(file.handle); }

bool open_handle(const char* name, DWORD access, DWORD disposition, File* file) {
  const HANDLE handle =
      ::CreateFileA(name, access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  file->handle = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

bool information_of(File file, BY_HANDLE_FILE_INFORMATION* info) {
  return ::GetFileInformationByHandle(handle_of(file), info) != 0;
}

// The program's name as the C runtime takes it from the command line: the
// first word, where double quotes group spaces and tabs and are dropped.
// The second byte of a two-byte character is 0x40 or above in every ANSI
// code page, never a quote, space or tab, so the bytes can be scanned one at
// a time.
std::size_t first_word(const char* line, char* word, std::size_t capacity) {
  std::size_t length = 0;
  bool quoted = false;
  for (; *line != '\0'; ++line) {
    if (*line == '"') {
      quoted = !quoted;
    } else if (!quoted && (*line == ' ' || *line == '\t')) {
      break;
    } else if (length < capacity) {
      word[length++] = *line;
    }
  }
  return length;
}

}  // namespace

bool open_for_reading(const char* path, File* file) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
  return open_handle(path, GENERIC_READ, OPEN_EXISTING, file);
}

bool create_new_file(const char* name, File* file) {
  if (!open_handle(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW, file)) return false;
  // Console names such as CONIN$ open a console whatever the disposition, so
  // only a disk file counts as created; the caller's checks refuse the rest.
  if (is_regular_file(*file)) return true;
  close_file(*file);
  return false;
}

bool open_for_writing_untruncated(const char* name, File* file) {
  // Reading the attributes lets the caller check what it opened.
  return open_handle(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS, file);
}

bool is_regular_file(File file) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileType(handle_of(file)) == FILE_TYPE_DISK && information_of(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool same_file(File a, File b) {
  BY_HANDLE_FILE_INFORMATION info_a, info_b;
  return information_of(a, &info_a) && information_of(b, &info_b) &&
         info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
         info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
         info_a.nFileIndexLow == info_b.nFileIndexLow;
}

std::uint64_t copy_range(File, std::uint64_t, File, std::uint64_t) {
  // No copy between two handles inside the system: every byte goes through
  // the caller's blocks.
  return 0;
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
    if (::WriteFile(handle_of(file), bytes, want, &put, nullptr) == 0 || put == 0) return false;
    bytes += put;
    count -= put;
  }
  return true;
}

bool close_file(File file) { return ::CloseHandle(handle_of(file)) != 0; }

bool is_terminal(std::FILE* stream) {
  // Only a console has a console mode; the NUL device and serial ports are
  // character devices too, but no terminal that escape bytes could drive.
  const intptr_t os_handle = ::_get_osfhandle(::_fileno(stream));
  DWORD mode = 0;
  return os_handle != -1 && ::GetConsoleMode(reinterpret_cast<HANDLE>(os_handle), &mode) != 0;
}

std::string_view program_name(int argc, const char* const* argv) {
  // The name as typed, not the executable's path that a launcher may have
  // put in argv[0].
  static char name[kCommandLineCapacity];
  const char* line = ::GetCommandLineA();
  if (line != nullptr && *line != '\0') return {name, first_word(line, name, sizeof name)};
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return {};
  return argv[0];
}

bool is_reserved_name(std::string_view name) {
  if (name.empty()) return false;
  // Longer names do not fit the ANSI file functions' buffers; they could not
  // be opened anyway.
  if (name.size() >= MAX_PATH) return true;
  // Check the name as the ANSI file functions will read it: in the ANSI code
  // page, or in the OEM one if the program was switched to that. Where that
  // code page is not 932, a 0x5C after a byte 0x81 to 0x9F or 0xE0 to 0xFC is
  // a backslash after all, and the name a path into a subfolder.
  const UINT code_page = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  wchar_t wide[MAX_PATH];
  const int length = ::MultiByteToWideChar(code_page, 0, name.data(), static_cast<int>(name.size()),
                                           wide, MAX_PATH);
  if (length <= 0) return true;
  char16_t units[MAX_PATH];
  std::copy(wide, wide + length, units);
  return is_reserved_windows_name({units, static_cast<std::size_t>(length)});
}

}  // namespace parex

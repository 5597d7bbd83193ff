// POSIX implementation of the platform layer.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace parex {

namespace {

int fd_of(File file) { return static_cast<int>(file.handle); }

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The C library's code page 932 to UTF-8 converter, opened on first use and
// kept for the process's life, so each character costs no opening.
iconv_t cp932_converter() {
  static const iconv_t converter = ::iconv_open("UTF-8", "CP932");
  return converter;
}

// Opens `path` relative to the directory `directory_fd` (AT_FDCWD for the
// current one). On failure returns false with errno telling why.
bool open_fd(int directory_fd, const char* path, int flags, File* file) {
  int fd;
  do {
    fd = ::openat(directory_fd, path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Non-blocking mode only guarded the open; regular files ignore it, and the
  // callers refuse everything else.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return false;
  }
  file->handle = fd;
  return true;
}

bool stat_of(File file, struct stat* info) { return ::fstat(fd_of(file), info) == 0; }

}  // namespace

bool open_for_reading(const char* path, File* file) {
  return open_fd(AT_FDCWD, path, O_RDONLY, file);
}

bool make_directory(const char* path) {
  // Another process may create it at the same moment; either way it exists.
  return ::mkdir(path, 0777) == 0 || errno == EEXIST;
}

bool open_directory(const char* path, Directory* directory) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  *directory = Directory{fd, path};
  return true;
}

void close_directory(Directory directory) {
  if (directory.path != nullptr) ::close(static_cast<int>(directory.handle));
}

// File names are bytes here: both encodings reach the system unchanged.
OutputOpen open_output(Directory directory, const char* name, NameEncoding, OutputMode mode,
                       File* file) {
  // Relative to the directory's descriptor, so the name lands in the
  // directory that was checked, wherever its path leads meanwhile.
  const int directory_fd =
      directory.path == nullptr ? AT_FDCWD : static_cast<int>(directory.handle);
  const bool create_only = mode == OutputMode::kCreateOnly;
  // O_EXCL also refuses a symbolic link, even one that leads nowhere.
  const int flags = O_WRONLY | O_CREAT | (create_only ? O_EXCL : 0);
  if (open_fd(directory_fd, name, flags, file)) return OutputOpen::kOpened;
  return create_only && errno == EEXIST ? OutputOpen::kExists : OutputOpen::kFailed;
}

bool same_file_name(std::string_view a, std::string_view b, NameEncoding) { return a == b; }

bool is_regular_file(File file) {
  struct stat info;
  return stat_of(file, &info) && S_ISREG(info.st_mode);
}

bool same_file(File a, File b) {
  struct stat info_a, info_b;
  return stat_of(a, &info_a) && stat_of(b, &info_b) && info_a.st_dev == info_b.st_dev &&
         info_a.st_ino == info_b.st_ino;
}

bool truncate_to_empty(File file) {
  int result;
  do {
    result = ::ftruncate(fd_of(file), 0);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

bool file_length(File file, std::uint64_t* length) {
  struct stat info;
  if (!stat_of(file, &info) || info.st_size < 0) return false;
  *length = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::size_t read_at(File file, std::uint64_t offset, void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd_of(file), static_cast<char*>(buffer) + done, count - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool write_all(File file, const void* buffer, std::size_t count) {
  const char* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t put = ::write(fd_of(file), bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

bool close_file(File file) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is never retried.
  return ::close(fd_of(file)) == 0;
}

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

// Terminals here take UTF-8 bytes as they are.
void write_utf8(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

bool cp932_conversion_available() { return cp932_converter() != kNoConverter; }

bool cp932_char_to_utf8(std::string_view cp932, char (&utf8)[kMaxUtf8CharLength],
                        std::size_t* length) {
  const iconv_t converter = cp932_converter();
  if (converter == kNoConverter || cp932.empty() || cp932.size() > 2) return false;
  char input[2];
  cp932.copy(input, cp932.size());
  char* in = input;
  std::size_t in_left = cp932.size();
  char* out = utf8;
  std::size_t out_left = sizeof utf8;
  // Code page 932 keeps no shift state, but a failed call may leave some.
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  const std::size_t result = ::iconv(converter, &in, &in_left, &out, &out_left);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return false;
  *length = sizeof utf8 - out_left;
  return *length > 0;
}

std::string_view program_name(int argc, const char* const* argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return {};
  return argv[0];
}

bool is_reserved_name(std::string_view, NameEncoding) { return false; }

}  // namespace parex

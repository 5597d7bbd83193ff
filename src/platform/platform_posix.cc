// POSIX implementation of the platform layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"

namespace parex {

namespace {

int fd_of(File file) { return static_cast<int>(file.handle); }

// The most one kernel copy call is asked for, so every count fits its types.
constexpr std::uint64_t kMaxRangeCopy = std::uint64_t{1} << 30;

bool open_fd(const char* path, int flags, File* file) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Non-blocking mode only guarded the open; regular files ignore it, and the
  // callers refuse everything else. It is the only status flag asked for, so
  // clearing them all clears just that one, without a call to read them.
  if (::fcntl(fd, F_SETFL, 0) < 0) {
    ::close(fd);
    return false;
  }
  file->handle = fd;
  return true;
}

bool stat_of(File file, struct stat* info) { return ::fstat(fd_of(file), info) == 0; }

}  // namespace

bool open_for_reading(const char* path, File* file) { return open_fd(path, O_RDONLY, file); }

bool create_new_file(const char* name, File* file) {
  // An exclusive create never opens a FIFO or a device, so unlike open_fd it
  // needs no non-blocking guard to take off again.
  int fd;
  do {
    fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  file->handle = fd;
  return true;
}

bool open_for_writing_untruncated(const char* name, File* file) {
  return open_fd(name, O_WRONLY | O_CREAT, file);
}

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

std::uint64_t copy_range(File source, std::uint64_t offset, File target, std::uint64_t count) {
  std::uint64_t done = 0;
  while (done < count) {
    off64_t from = static_cast<off64_t>(offset + done);
    const std::size_t chunk = static_cast<std::size_t>(std::min(count - done, kMaxRangeCopy));
    // No output offset: the call writes at the target's position and moves
    // it, just as write() does, so a block copy can take over at any point.
    const ssize_t copied =
        ::copy_file_range(fd_of(source), &from, fd_of(target), nullptr, chunk, 0);
    if (copied < 0 && errno == EINTR) continue;
    // 0 is the source's end. An error is either a refusal (EXDEV, EINVAL,
    // ENOSYS, EOPNOTSUPP) or a failure (EFBIG, ENOSPC, EIO, which may come
    // from either file); the caller's block copy tells them apart by meeting
    // the failure again, so no error number needs sorting here.
    if (copied <= 0) break;
    done += static_cast<std::uint64_t>(copied);
  }
  return done;
}

bool close_file(File file) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is never retried.
  return ::close(fd_of(file)) == 0;
}

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

std::string_view program_name(int argc, const char* const* argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return {};
  return argv[0];
}

bool is_reserved_name(std::string_view) { return false; }

}  // namespace parex

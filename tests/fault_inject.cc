// Preloaded into the program by the fault tests, to make the file system fail
// on cue. Standard input, output and error are never touched.
//
//   PAREX_FAULT_WRITE_BUDGET=N  writes and in-kernel copies store N bytes in
//                               all, then fail with ENOSPC, as on a disk that
//                               fills up
//   PAREX_FAULT_CLOSE=K         the K-th close of a file that was written to
//                               closes it and then reports EIO
//   PAREX_FAULT_NO_CONVERTER=1  opening a character set converter (iconv_open)
//                               ends the process with SIGABRT: a run that
//                               must open none shows that it opens none
//   PAREX_FAULT_SLOW_WRITES=US  each write and in-kernel copy into a regular
//                               file stores at most 64 KiB and first sleeps
//                               US microseconds, as on a slow disk: a run
//                               of a few MiB lasts seconds
//   PAREX_FAULT_NO_ATTRIBUTES=1 setting an extended attribute (fsetxattr),
//                               an ACL among them, fails with EOPNOTSUPP,
//                               as on a file system that keeps none of them
#include <dlfcn.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

constexpr int kTrackedDescriptors = 4096;

bool written[kTrackedDescriptors];
long closes_of_written = 0;

bool is_file_descriptor(int fd) { return fd > 2 && fd < kTrackedDescriptors; }

// The setting `name` as a number, or -1 when it is not set.
long setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::strtol(value, nullptr, 10) : -1;
}

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Bytes that writes may still store, or -1 for no limit. Several threads
// may write at once (-j), so each takes its share in one step.
std::atomic<long>& write_budget() {
  static std::atomic<long> budget{setting("PAREX_FAULT_WRITE_BUDGET")};
  return budget;
}

// Runs `store` for at most the bytes the budget allows of `count`; ENOSPC
// once the budget is spent. What `store` does not use of its share goes
// back.
template <typename Store>
ssize_t within_budget(int fd, size_t count, Store store) {
  written[fd] = true;
  std::atomic<long>& budget = write_budget();
  long left = budget.load();
  if (left < 0) return store(count);
  long share = 0;
  do {
    if (left == 0) {
      errno = ENOSPC;
      return -1;
    }
    share = count < static_cast<size_t>(left) ? static_cast<long>(count) : left;
  } while (!budget.compare_exchange_weak(left, left - share));
  const ssize_t put = store(static_cast<size_t>(share));
  const long unused = share - (put > 0 ? static_cast<long>(put) : 0);
  if (unused > 0) budget.fetch_add(unused);
  return put;
}

// Most bytes one slowed call stores.
constexpr size_t kSlowPiece = 64 * 1024;

// For a call that stores `count` bytes into `fd`: with PAREX_FAULT_SLOW_WRITES
// on a regular file, sleeps and returns the count cut to kSlowPiece;
// otherwise `count`.
size_t slowed(int fd, size_t count) {
  static const long pause = setting("PAREX_FAULT_SLOW_WRITES");
  struct stat facts;
  if (pause <= 0 || ::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return count;
  const struct timespec wait { pause / 1000000, pause % 1000000 * 1000 };
  ::nanosleep(&wait, nullptr);
  return count < kSlowPiece ? count : kSlowPiece;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto real_write = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
  if (!is_file_descriptor(fd)) return real_write(fd, buffer, count);
  count = slowed(fd, count);
  return within_budget(fd, count, [&](size_t n) { return real_write(fd, buffer, n); });
}

extern "C" ssize_t copy_file_range(int fd_in, off_t* off_in, int fd_out, off_t* off_out,
                                   size_t count, unsigned int flags) {
  static const auto real_copy =
      next_definition<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned int)>(
          "copy_file_range");
  if (!is_file_descriptor(fd_out)) return real_copy(fd_in, off_in, fd_out, off_out, count, flags);
  count = slowed(fd_out, count);
  return within_budget(
      fd_out, count, [&](size_t n) { return real_copy(fd_in, off_in, fd_out, off_out, n, flags); });
}

extern "C" int close(int fd) {
  static const auto real_close = next_definition<int (*)(int)>("close");
  static const long failing_close = setting("PAREX_FAULT_CLOSE");
  const int result = real_close(fd);
  if (!is_file_descriptor(fd) || !written[fd]) return result;
  written[fd] = false;
  if (++closes_of_written == failing_close) {
    errno = EIO;
    return -1;
  }
  return result;
}

extern "C" iconv_t iconv_open(const char* to_code, const char* from_code) {
  static const auto real_open =
      next_definition<iconv_t (*)(const char*, const char*)>("iconv_open");
  static const bool forbidden = setting("PAREX_FAULT_NO_CONVERTER") == 1;
  if (forbidden) std::abort();
  return real_open(to_code, from_code);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  static const auto real_set =
      next_definition<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
  static const bool refused = setting("PAREX_FAULT_NO_ATTRIBUTES") == 1;
  if (!refused) return real_set(fd, name, value, size, flags);
  errno = EOPNOTSUPP;
  return -1;
}

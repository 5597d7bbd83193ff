// Preloaded into the program by the fault tests, to make the file system fail
// on cue. Standard input, output and error are never touched.
//
//   PAREX_FAULT_WRITE_BUDGET=N  writes store N bytes in all, then fail with
//                               ENOSPC, as on a disk that fills up
//   PAREX_FAULT_CLOSE=K         the K-th close of a file that was written to
//                               closes it and then reports EIO
#include <dlfcn.h>
#include <unistd.h>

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

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto real_write = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
  static long budget = setting("PAREX_FAULT_WRITE_BUDGET");
  if (!is_file_descriptor(fd)) return real_write(fd, buffer, count);
  written[fd] = true;
  if (budget < 0) return real_write(fd, buffer, count);
  if (budget == 0) {
    errno = ENOSPC;
    return -1;
  }
  const size_t allowed = count < static_cast<size_t>(budget) ? count : static_cast<size_t>(budget);
  const ssize_t put = real_write(fd, buffer, allowed);
  if (put > 0) budget -= put;
  return put;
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

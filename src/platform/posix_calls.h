// What the POSIX files of the platform layer share: the descriptor inside a
// File and the retry of a call that a signal interrupted. Used inside
// src/platform/ only.
#ifndef PAREX_PLATFORM_POSIX_CALLS_H_
#define PAREX_PLATFORM_POSIX_CALLS_H_

#include <fcntl.h>

#include <cerrno>

#include "platform/platform.h"

namespace parex {

/// The descriptor that `file` holds.
inline int fd_of(File file) { return static_cast<int>(file.handle); }

/// The descriptor that names are opened relative to in `directory`
/// (AT_FDCWD for the current directory).
inline int descriptor_of(Directory directory) {
  return directory.handle == kCurrentDirectory.handle ? AT_FDCWD
                                                      : static_cast<int>(directory.handle);
}

/// Calls `call` (a system call that returns a negative value on failure)
/// until it returns anything but a failure with EINTR, and returns that: a
/// signal that arrives before the call has done anything makes it fail so,
/// and it is then safe to make again. Not for close(), which a signal does
/// not leave undone.
template <typename Call>
auto retry_on_interrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace parex

#endif  // PAREX_PLATFORM_POSIX_CALLS_H_

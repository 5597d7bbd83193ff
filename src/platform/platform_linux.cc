// The Linux part of the platform layer: the kernel's copy between two files.
// Everything else is portable POSIX, in platform_posix.cc; another POSIX
// system builds copy_range_none.cc in place of this file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/posix_calls.h"

namespace parex {

namespace {

// The most one kernel copy call is asked for, so every count fits its types.
constexpr std::uint64_t kMaxRangeCopy = std::uint64_t{1} << 30;

}  // namespace

std::uint64_t copy_range(File source, std::uint64_t offset, File target, std::uint64_t count) {
  std::uint64_t done = 0;
  while (done < count) {
    off64_t from = static_cast<off64_t>(offset + done);
    const std::size_t chunk = static_cast<std::size_t>(std::min(count - done, kMaxRangeCopy));
    // No output offset: the call writes at the target's position and moves
    // it, just as write() does, so a block copy can take over at any point.
    const ssize_t copied = retry_on_interrupt(
        [&] { return ::copy_file_range(fd_of(source), &from, fd_of(target), nullptr, chunk, 0); });
    // 0 is the source's end. An error is either a refusal (EXDEV, EINVAL,
    // ENOSYS, EOPNOTSUPP) or a failure (EFBIG, ENOSPC, EIO, which may come
    // from either file); the caller's block copy tells them apart by meeting
    // the failure again, so no error number needs sorting here.
    if (copied <= 0) break;
    done += static_cast<std::uint64_t>(copied);
  }
  return done;
}

}  // namespace parex

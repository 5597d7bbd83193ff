// The Linux part of the platform layer: the kernel's copies between a file
// and a file, a pipe or a device, the file systems that copy inside their
// storage or compare names by rules of their own, and early write-back. Everything else is portable
// POSIX, in platform_posix.cc; another POSIX system builds kernel_copy_none.cc in place of this
// file.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"
#include "platform/posix_calls.h"

namespace parex {

namespace {

// The most one call is asked for, so every count fits its types (sendfile
// moves at most 0x7FFFF000 bytes per call in any case).
constexpr std::uint64_t kMaxKernelCopy = std::uint64_t{1} << 30;

// File systems whose server copies between two of its files when asked
// (NFS from version 4.2, SMB), not found in every <linux/magic.h>.
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kCifsMagic = 0xFF534D42;

// True if `error`, from a call that copied nothing, says that the system
// does not copy this way between these two files at all: another file
// system (EXDEV), a kind of file or an open mode the way does not serve
// (EINVAL; EBADF for a target opened to append), or a kernel without the
// call (ENOSYS, EOPNOTSUPP). Anything else (ENOSPC, EIO, EFBIG, EPIPE,
// EAGAIN) is a failure of this copy, which the caller's block copy meets
// again and reports as its own.
bool is_refusal(int error) {
  return error == EXDEV || error == EINVAL || error == EBADF || error == ENOSYS ||
         error == EOPNOTSUPP;
}

// One call of the way `way` for up to `chunk` bytes from `*from`, which it
// moves past them; what the call returns.
ssize_t copy_once(KernelCopy way, int source, off64_t* from, int target, std::size_t chunk) {
  switch (way) {
    case KernelCopy::kCopyRange:
      // No output offset: the call writes at the target's position and
      // moves it, just as write() does, so a block copy can take over at
      // any point.
      return ::copy_file_range(source, from, target, nullptr, chunk, 0);
    case KernelCopy::kSplice:
      // Into a pipe, one of whose ends must be the pipe: the pages of the
      // archive's cache are lent to it, not copied. A full pipe blocks the
      // call, as it blocks write().
      return ::splice(source, from, target, nullptr, chunk, 0);
    case KernelCopy::kSendFile:
      return ::sendfile(target, source, from, chunk);
    case KernelCopy::kNone:
      break;
  }
  errno = EINVAL;
  return -1;
}

}  // namespace

KernelCopied kernel_copy(KernelCopy way, File source, std::uint64_t offset, File target,
                         std::uint64_t count) {
  std::uint64_t done = 0;
  while (done < count) {
    off64_t from = static_cast<off64_t>(offset + done);
    const std::size_t chunk = static_cast<std::size_t>(std::min(count - done, kMaxKernelCopy));
    const ssize_t copied = retry_on_interrupt(
        [&] { return copy_once(way, fd_of(source), &from, fd_of(target), chunk); });
    // 0 is the source's end.
    if (copied == 0) break;
    if (copied < 0) return {done, done == 0 && is_refusal(errno)};
    done += static_cast<std::uint64_t>(copied);
  }
  return {done, false};
}

bool copies_inside_storage(File file) {
  struct statfs info;
  if (::fstatfs(fd_of(file), &info) != 0) return false;
  const auto type = static_cast<long>(info.f_type);
  return type == NFS_SUPER_MAGIC || type == kSmb2Magic || type == kCifsMagic;
}

void start_write_back(File file, std::uint64_t offset, std::uint64_t count) {
  // Only starts the writing of what is dirty in the range, and waits for
  // nothing but room in the disk's queue. A failure here is no failure of
  // the data: the flush that follows reports any.
  ::sync_file_range(fd_of(file), static_cast<off64_t>(offset), static_cast<off64_t>(count),
                    SYNC_FILE_RANGE_WRITE);
}

void copy_access_list(File old, File file) {
  // The POSIX ACL beyond the access bits, as its extended attribute holds
  // it; a file without one, or a file system without them, has nothing to give.
  static constexpr const char* kAccessList = "system.posix_acl_access";
  char list[4096];
  const ssize_t length = ::fgetxattr(fd_of(old), kAccessList, list, sizeof list);
  if (length > 0) ::fsetxattr(fd_of(file), kAccessList, list, static_cast<std::size_t>(length), 0);
}

namespace {

// True if a file system of magic number `type` (or a folder that folds the
// case of its names) may take names of other bytes for one file.
bool file_system_may_fold_names(long type, bool folder_folds_case) {
  // FAT (vfat, msdos), exFAT, NTFS (ntfs3, ntfs-3g through FUSE), SMB and
  // CIFS shares, and any FUSE file system, whose rules are its own.
  constexpr long kExfatMagic = 0x2011BAB0;
  constexpr long kNtfsMagic = 0x5346544E;
  constexpr long kNtfs3Magic = 0x7366746E;
  constexpr long kFuseMagic = 0x65735546;
  return folder_folds_case || type == MSDOS_SUPER_MAGIC || type == kExfatMagic ||
         type == kNtfsMagic || type == kNtfs3Magic || type == SMB_SUPER_MAGIC ||
         type == kSmb2Magic || type == kCifsMagic || type == kFuseMagic;
}

}  // namespace

NameFolding name_folding(Directory directory) {
  // The current directory is asked through a descriptor of its own.
  int fd = descriptor_of(directory);
  const bool opened_here = fd == AT_FDCWD;
  if (opened_here) fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return NameFolding::kUnknown;
  struct statfs info;
  const bool told = ::fstatfs(fd, &info) == 0;
  // ext4 and f2fs fold the case of names in a folder marked so.
  int flags = 0;
  const bool folds_case =
      ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  if (opened_here) ::close(fd);
  return !told || file_system_may_fold_names(static_cast<long>(info.f_type), folds_case)
             ? NameFolding::kUnknown
             : NameFolding::kExact;
}

}  // namespace parex

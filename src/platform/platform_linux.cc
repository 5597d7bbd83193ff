// The Linux part of the platform layer: the kernel's copies between a file
// and a file, a pipe or a device, the file systems that share blocks, copy
// on their server or compare names by rules of their own, the pipe's size,
// early write-back, and the extended attributes (the ACL among them) that a
// replaced file hands on. Everything else is portable POSIX, in
// platform_posix.cc; another POSIX system builds kernel_copy_none.cc,
// name_folding_unknown.cc and attributes_none.cc in place of this file.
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
#include <cstdlib>
#include <cstring>
#include <string_view>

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
// system (EXDEV), a kind of file or an open mode the call does not serve
// (EINVAL; EBADF for a target opened to append), or a kernel without the
// call (ENOSYS, EOPNOTSUPP). Anything else (ENOSPC, EIO, EFBIG, EPIPE,
// EAGAIN) is a failure of this copy, which the caller's block copy meets
// again and reports as its own.
bool is_refusal(int error) {
  return error == EXDEV || error == EINVAL || error == EBADF || error == ENOSYS ||
         error == EOPNOTSUPP;
}

// One call of `copy_call` for up to `chunk` bytes from `*from`, which it
// moves past them; what the call returns.
ssize_t copy_once(KernelCopy copy_call, int source, off64_t* from, int target, std::size_t chunk) {
  switch (copy_call) {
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

KernelCopied kernel_copy(KernelCopy copy_call, File source, std::uint64_t offset, File target,
                         std::uint64_t count) {
  std::uint64_t done = 0;
  while (done < count) {
    off64_t from = static_cast<off64_t>(offset + done);
    const std::size_t chunk = static_cast<std::size_t>(std::min(count - done, kMaxKernelCopy));
    const ssize_t copied = retry_on_interrupt(
        [&] { return copy_once(copy_call, fd_of(source), &from, fd_of(target), chunk); });
    // 0 is the source's end.
    if (copied == 0) break;
    if (copied < 0) return {done, done == 0 && is_refusal(errno)};
    done += static_cast<std::uint64_t>(copied);
  }
  return {done, false};
}

namespace {

// True if the XFS file system that `fd` lies on shares blocks between files
// (reflink, chosen when it was made). It is asked to share the file's first
// block with itself: one that shares blocks refuses that overlap (EINVAL)
// after its other checks, one that cannot refuses the request as such
// (EOPNOTSUPP), and nothing changes either way. The request needs only the
// descriptor opened for reading, from the file's owner or an administrator;
// anyone else learns nothing, and blocks copy as on any other file system.
bool xfs_shares_blocks(int fd) {
  // The request and its one target, which follows it as its array's one
  // element.
  alignas(file_dedupe_range) unsigned char
      request[sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info)] = {};
  auto* range = reinterpret_cast<file_dedupe_range*>(request);
  auto* target = reinterpret_cast<file_dedupe_range_info*>(request + sizeof(file_dedupe_range));
  range->src_length = 4096;
  range->dest_count = 1;
  target->dest_fd = fd;
  if (::ioctl(fd, FIDEDUPERANGE, request) != 0) return false;
  return target->status == -EINVAL;
}

}  // namespace

StorageCopy storage_copy(File file) {
  struct statfs info;
  if (::fstatfs(fd_of(file), &info) != 0) return StorageCopy::kNone;
  const auto type = static_cast<long>(info.f_type);
  if (type == NFS_SUPER_MAGIC || type == kSmb2Magic || type == kCifsMagic) {
    return StorageCopy::kOnServer;
  }
  if (type == BTRFS_SUPER_MAGIC) return StorageCopy::kSharesBlocks;
  if (type == XFS_SUPER_MAGIC && xfs_shares_blocks(fd_of(file))) return StorageCopy::kSharesBlocks;
  return StorageCopy::kNone;
}

void widen_pipe(File pipe) {
  // A pipe that already holds as much keeps its size: asking for less
  // would narrow a pipe that its other end widened.
  const int held = ::fcntl(fd_of(pipe), F_GETPIPE_SZ);
  if (held < 0 || static_cast<std::size_t>(held) >= kWidePipeBytes) return;
  ::fcntl(fd_of(pipe), F_SETPIPE_SZ, static_cast<int>(kWidePipeBytes));
}

void start_write_back(File file, std::uint64_t offset, std::uint64_t count) {
  // Only starts the writing of what is dirty in the range, and waits for
  // nothing but room in the disk's queue. A failure here is no failure of
  // the data: the flush that follows reports any.
  ::sync_file_range(fd_of(file), static_cast<off64_t>(offset), static_cast<off64_t>(count),
                    SYNC_FILE_RANGE_WRITE);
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

// ---------------------------------------------------------------------------
// What a replaced file hands on besides its bytes. The plain attribute calls
// (flistxattr, fgetxattr, fsetxattr) serve the ACL too: the kernel keeps a
// file's ACL as the attribute system.posix_acl_access, which libacl's
// acl_get_fd and acl_set_fd only read and write through a parse and a
// rebuild that change nothing of it. Copying its bytes keeps every entry
// as it was, needs no library at build or run time, and costs one call
// (flistxattr) for a file that has no attributes at all.

namespace {

// The attribute that holds a file's ACL, and a folder's default ACL, which
// new files in it take as theirs.
constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultAccessList[] = "system.posix_acl_default";

// The longest list of names and the longest value the kernel keeps
// (XATTR_LIST_MAX and XATTR_SIZE_MAX).
constexpr std::size_t kLongestAttributeBytes = 65536;

// The ACL attribute's layout: a version (2), then entries of a tag, rights
// and an id, all little-endian. The group entry (group::) is tagged 0x04.
constexpr std::size_t kAclHeaderBytes = 4;
constexpr std::size_t kAclEntryBytes = 8;
constexpr unsigned kAclVersion = 2;
constexpr unsigned kAclGroupEntry = 0x04;

unsigned little_endian16(const unsigned char* bytes) {
  return static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8;
}

// The rights (0 to 7) of the group entry of the ACL `value`; 0 where it has
// none or is of a layout this code does not know, so that the group gains
// nothing by what is not understood.
unsigned group_entry_bits(const unsigned char* value, std::size_t length) {
  if (length < kAclHeaderBytes || little_endian16(value) != kAclVersion) return 0;
  for (std::size_t at = kAclHeaderBytes; at + kAclEntryBytes <= length; at += kAclEntryBytes) {
    if (little_endian16(value + at) == kAclGroupEntry) return little_endian16(value + at + 2) & 07;
  }
  return 0;
}

// Reads the value of the attribute `name` of `fd` into `room` (`capacity`
// bytes) or, where it does not fit, into `*block` (kLongestAttributeBytes,
// allocated on first need and freed by the caller), pointed at by `*value`.
// Returns its length, or -1 with errno telling why.
ssize_t read_value(int fd, const char* name, unsigned char* room, std::size_t capacity,
                   unsigned char** block, const unsigned char** value) {
  *value = room;
  ssize_t length = ::fgetxattr(fd, name, room, capacity);
  if (length >= 0 || errno != ERANGE) return length;
  if (*block == nullptr) *block = static_cast<unsigned char*>(std::malloc(kLongestAttributeBytes));
  if (*block == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  *value = *block;
  return ::fgetxattr(fd, name, *block, kLongestAttributeBytes);
}

// The names of the list that `old` holds, one at a time.
bool next_name(const OldAttributes& old, std::size_t* at, const char** name) {
  if (*at >= old.length) return false;
  *name = old.names + *at;
  *at += std::strlen(*name) + 1;
  return true;
}

// How an attribute of a replaced file goes to the new one.
enum class Carried {
  kAlways,          // the ACL and user.*: where it cannot be set, the user is told
  kWherePermitted,  // security.* and trusted.*: set where the process may, else left out
  kNever,           // file capabilities, which give the archive's bytes powers, as
                    // set-user-ID would; and the rest of system.*, the kernel's own
};

Carried how_carried(std::string_view name) {
  if (name == kAccessList || name.starts_with("user.")) return Carried::kAlways;
  if (name == "security.capability") return Carried::kNever;
  if (name.starts_with("security.") || name.starts_with("trusted.")) {
    return Carried::kWherePermitted;
  }
  return Carried::kNever;
}

// Tells in `*not_kept` that the attribute `name` was not kept, for `error`.
void tell_not_kept(std::string_view name, int error, NotKept* not_kept) {
  if (!not_kept->access_list && !not_kept->attributes) not_kept->error = error;
  if (name == kAccessList) {
    not_kept->access_list = true;
  } else {
    not_kept->attributes = true;
  }
}

// A new file takes an ACL from its folder's default ACL; one that replaces
// a file without an ACL loses it again, so that it grants what the old one
// granted and no more. It is looked for first, a read of what the kernel
// holds of the file, and removed only where it is there. A file system
// without ACLs has none to lose. Only in a folder that may hand one down: elsewhere the
// look is a call per file for nothing.
void drop_folder_access_list(int fd, NotKept* not_kept) {
  if (::fgetxattr(fd, kAccessList, nullptr, 0) < 0) return;
  if (::fremovexattr(fd, kAccessList) == 0 || errno == ENODATA) return;
  tell_not_kept(kAccessList, errno, not_kept);
}

}  // namespace

void read_attributes(int fd, OldAttributes* old) {
  *old = OldAttributes{};
  old->names = old->room;
  old->told = true;
  ssize_t listed = ::flistxattr(fd, old->room, sizeof old->room);
  if (listed < 0 && errno == ERANGE) {
    old->held = static_cast<char*>(std::malloc(kLongestAttributeBytes));
    if (old->held != nullptr) {
      old->names = old->held;
      listed = ::flistxattr(fd, old->held, kLongestAttributeBytes);
    } else {
      errno = ENOMEM;
    }
  }
  // A file system that keeps no attributes keeps no ACL either.
  if (listed < 0 && errno == ENOTSUP) return;
  if (listed < 0) {
    old->told = false;
    old->error = errno;
    return;
  }
  old->length = static_cast<std::size_t>(listed);
  std::size_t at = 0;
  const char* name = nullptr;
  while (next_name(*old, &at, &name)) {
    if (std::string_view(name) != kAccessList) continue;
    // 64 entries fit here; a longer list of named users and groups goes
    // into a block of its own.
    unsigned char room[kAclHeaderBytes + 64 * kAclEntryBytes];
    unsigned char* block = nullptr;
    const unsigned char* value = nullptr;
    const ssize_t length = read_value(fd, kAccessList, room, sizeof room, &block, &value);
    old->access_list = true;
    old->group_bits = length > 0 ? group_entry_bits(value, static_cast<std::size_t>(length)) : 0;
    std::free(block);
  }
}

void carry_attributes(int from, int to, const OldAttributes& old, bool folder_hands_down,
                      NotKept* not_kept) {
  *not_kept = NotKept{};
  if (!old.told) {
    *not_kept = {true, true, old.error};
    return;
  }
  if (!old.access_list && folder_hands_down) drop_folder_access_list(to, not_kept);
  unsigned char room[1024];
  unsigned char* block = nullptr;
  std::size_t at = 0;
  const char* name = nullptr;
  while (next_name(old, &at, &name)) {
    const Carried how = how_carried(name);
    if (how == Carried::kNever) continue;
    const unsigned char* value = nullptr;
    const ssize_t length = read_value(from, name, room, sizeof room, &block, &value);
    // An attribute removed from the old file meanwhile is not there to keep.
    if (length < 0 && errno == ENODATA) continue;
    if (length >= 0 && ::fsetxattr(to, name, value, static_cast<std::size_t>(length), 0) == 0) {
      continue;
    }
    if (how == Carried::kWherePermitted && (errno == EPERM || errno == EACCES)) continue;
    tell_not_kept(name, errno, not_kept);
  }
  std::free(block);
}

bool hands_down_access_list(int directory_fd) {
  const ssize_t found = directory_fd == AT_FDCWD
                            ? ::getxattr(".", kDefaultAccessList, nullptr, 0)
                            : ::fgetxattr(directory_fd, kDefaultAccessList, nullptr, 0);
  return found >= 0 || (errno != ENODATA && errno != ENOTSUP);
}

void release_attributes(OldAttributes* old) {
  std::free(old->held);
  old->held = nullptr;
}

}  // namespace parex

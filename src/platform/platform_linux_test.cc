// Tests of what the Linux platform layer promises beyond the other systems:
// kernel copies that really copy, into a file, a pipe and a socket, and
// that refuse what they cannot serve; what a replaced file's ACL leaves its
// group before it is set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "platform/platform.h"
#include "platform/posix_calls.h"
#include "unit_scratch.h"

namespace parex {
namespace {

namespace fs = std::filesystem;

// Within one file system the kernel copies the whole range, writing at the
// target's position and moving it, and it stops at the source's end; the
// extractor's fallback never has to copy these bytes itself.
TEST(KernelCopy, CopiesInsideOneFileSystemUpToTheSourcesEnd) {
  const ScratchFolder work("parex-kernel-copy");
  ASSERT_FALSE(work.folder.empty());
  const std::string source_bytes = patterned_bytes(100000);
  const std::string source_path = (work.folder / "SOURCE").string();
  const std::string target_path = (work.folder / "TARGET").string();
  ASSERT_TRUE(builder::write_file(source_path, source_bytes));

  File source = kNoFile;
  File target = kNoFile;
  ASSERT_TRUE(open_for_reading(source_path.c_str(), &source));
  Directory folder = kCurrentDirectory;
  ASSERT_TRUE(open_directory(work.folder.c_str(), LinkRule::kFollow, &folder));
  ASSERT_EQ(open_output(folder, "TARGET", NameEncoding::kSystem, OutputMode::kCreateOnly, &target),
            OutputOpen::kOpened);
  close_directory(folder);
  EXPECT_TRUE(write_all(target, "<", 1));
  const KernelCopied first = kernel_copy(KernelCopy::kCopyRange, source, 10, target, 50000);
  EXPECT_EQ(first.bytes, 50000u);
  EXPECT_FALSE(first.refused);
  EXPECT_TRUE(write_all(target, "|", 1));
  // Asks for more than is left: only the bytes up to the end come.
  EXPECT_EQ(kernel_copy(KernelCopy::kCopyRange, source, 90000, target, 20000).bytes, 10000u);
  const KernelCopied at_end =
      kernel_copy(KernelCopy::kCopyRange, source, source_bytes.size(), target, 5);
  EXPECT_EQ(at_end.bytes, 0u);
  EXPECT_FALSE(at_end.refused) << "the source's end is no refusal";
  EXPECT_TRUE(write_all(target, ">", 1));
  EXPECT_TRUE(close_file(target));
  EXPECT_TRUE(close_file(source));

  std::string target_bytes;
  ASSERT_TRUE(builder::read_file(target_path, &target_bytes));
  std::string expected = "<";
  expected += source_bytes.substr(10, 50000) + "|" + source_bytes.substr(90000) + ">";
  EXPECT_TRUE(target_bytes == expected) << "target holds " << target_bytes.size() << " bytes";
}

// Splicing into a pipe and sending into a socket move exactly the range
// asked for, more than a pipe holds at once, and stop at the source's end.
TEST(KernelCopy, SplicesIntoAPipeAndSendsIntoASocket) {
  const ScratchFolder work("parex-kernel-copy");
  ASSERT_FALSE(work.folder.empty());
  const std::string source_bytes = patterned_bytes(300000);
  const std::string source_path = (work.folder / "SOURCE").string();
  ASSERT_TRUE(builder::write_file(source_path, source_bytes));
  File source = kNoFile;
  ASSERT_TRUE(open_for_reading(source_path.c_str(), &source));
  const std::string expected = source_bytes.substr(10, 200000) + source_bytes.substr(290000);
  for (const KernelCopy copy_call : {KernelCopy::kSplice, KernelCopy::kSendFile}) {
    int ends[2];
    ASSERT_EQ(copy_call == KernelCopy::kSplice ? ::pipe(ends)
                                               : ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends),
              0);
    DrainedDescriptor drain(ends[0]);
    const File target{ends[1]};
    const KernelCopied first = kernel_copy(copy_call, source, 10, target, 200000);
    const KernelCopied last = kernel_copy(copy_call, source, 290000, target, 20000);
    ::close(ends[1]);
    const std::string got = drain.finish();
    const char* what = copy_call == KernelCopy::kSplice ? "splice" : "sendfile";
    EXPECT_EQ(first.bytes, 200000u) << what;
    EXPECT_FALSE(first.refused) << what;
    EXPECT_EQ(last.bytes, 10000u) << what;
    EXPECT_TRUE(got == expected) << what << ": " << got.size() << " bytes";
  }
  close_file(source);
}

// A copy call that cannot serve the pair is refused before anything is copied, so
// the caller may stop asking: splicing into a file, copying between files
// into a pipe or into a file opened to append, sending into a file opened to
// append, and no call at all.
TEST(KernelCopy, RefusesWhatItCannotServe) {
  const ScratchFolder work("parex-kernel-copy");
  ASSERT_FALSE(work.folder.empty());
  const std::string source_path = (work.folder / "SOURCE").string();
  ASSERT_TRUE(builder::write_file(source_path, patterned_bytes(5000)));
  File source = kNoFile;
  ASSERT_TRUE(open_for_reading(source_path.c_str(), &source));
  const int plain = ::open((work.folder / "PLAIN").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int append =
      ::open((work.folder / "APPEND").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int pipe_ends[2];
  ASSERT_GE(plain, 0);
  ASSERT_GE(append, 0);
  ASSERT_EQ(::pipe(pipe_ends), 0);
  struct Case {
    const char* what;
    KernelCopy copy_call;
    int target;
  };
  const Case cases[] = {
      {"splice into a file", KernelCopy::kSplice, plain},
      {"copy_file_range into a pipe", KernelCopy::kCopyRange, pipe_ends[1]},
      {"copy_file_range into a file opened to append", KernelCopy::kCopyRange, append},
      {"sendfile into a file opened to append", KernelCopy::kSendFile, append},
      {"no call", KernelCopy::kNone, plain},
  };
  for (const Case& c : cases) {
    const KernelCopied copied = kernel_copy(c.copy_call, source, 0, File{c.target}, 1000);
    EXPECT_EQ(copied.bytes, 0u) << c.what;
    EXPECT_TRUE(copied.refused) << c.what;
  }
  for (const int fd : {plain, append, pipe_ends[0], pipe_ends[1]}) ::close(fd);
  close_file(source);
  EXPECT_EQ(fs::file_size(work.folder / "PLAIN"), 0u);
  EXPECT_EQ(fs::file_size(work.folder / "APPEND"), 0u);
}

// The suite's own folders lie on file systems that compare names by their
// bytes (ext4, tmpfs), and the current directory is asked as well as one
// held open: -j then writes entries of other names at once.
TEST(NameFolding, FoldersOfOrdinaryFileSystemsCompareBytes) {
  const ScratchFolder work("parex-name-folding");
  ASSERT_FALSE(work.folder.empty());
  Directory folder{};
  ASSERT_TRUE(open_directory(work.folder.string().c_str(), LinkRule::kRefuse, &folder));
  EXPECT_EQ(name_folding(folder), NameFolding::kExact);
  close_directory(folder);
  const fs::path before = fs::current_path();
  fs::current_path(work.folder);
  EXPECT_EQ(name_folding(kCurrentDirectory), NameFolding::kExact);
  fs::current_path(before);
}

// A pipe is widened to hold kWidePipeBytes; one that its other end made
// wider already keeps its size.
TEST(WidenPipe, HoldsAMebibyteAndNeverNarrows) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  widen_pipe(File{ends[1]});
  EXPECT_GE(::fcntl(ends[1], F_GETPIPE_SZ), static_cast<int>(kWidePipeBytes));
  constexpr int kWider = 4 * static_cast<int>(kWidePipeBytes);
  // Past the system's limit for other users only an administrator may go.
  if (::fcntl(ends[1], F_SETPIPE_SZ, kWider) >= kWider) {
    widen_pipe(File{ends[1]});
    EXPECT_EQ(::fcntl(ends[1], F_GETPIPE_SZ), kWider);
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

// tmpfs, the memory's file system, has no copy of its own: a copy between
// its files goes through blocks.
TEST(StorageCopy, TmpfsHasNoCopyOfItsOwn) {
  const fs::path shared_memory = "/dev/shm";
  std::error_code error;
  if (!fs::is_directory(shared_memory, error)) GTEST_SKIP() << "no /dev/shm here";
  const fs::path path = shared_memory / ("parex-storage-" + std::to_string(::getpid()));
  ASSERT_TRUE(builder::write_file(path.string(), std::string(8192, 'x')));
  File file = kNoFile;
  ASSERT_TRUE(open_for_reading(path.c_str(), &file));
  EXPECT_EQ(storage_copy(file), StorageCopy::kNone);
  close_file(file);
  fs::remove(path, error);
}

// One entry of an ACL as the kernel stores it: tag, rights, id.
struct AclEntry {
  unsigned tag;
  unsigned rights;
  unsigned id;
};

// The bytes of the attribute system.posix_acl_access for `entries`.
std::string acl_bytes(const std::vector<AclEntry>& entries) {
  std::string bytes = {2, 0, 0, 0};
  for (const AclEntry& entry : entries) {
    for (const unsigned value : {entry.tag, entry.rights}) {
      bytes += static_cast<char>(value & 0xFF);
      bytes += static_cast<char>(value >> 8);
    }
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(entry.id >> shift);
  }
  return bytes;
}

// Until a replacing file has its ACL, and where it cannot be given one, its
// group's bits are the rights of the ACL's group entry within the mask,
// wherever the entry stands among named users: never the mask alone. A
// file without an ACL keeps its bits.
TEST(ReplacedFile, GroupBitsBeforeTheAclAreItsGroupEntrysWithinTheMask) {
  const ScratchFolder work("parex-acl-bits");
  ASSERT_FALSE(work.folder.empty());
  constexpr unsigned kNone = 0xFFFFFFFF;
  constexpr unsigned kOwner = 0x01, kUser = 0x02, kGroup = 0x04, kMask = 0x10, kOthers = 0x20;
  struct Case {
    const char* what;
    unsigned mode;
    std::vector<AclEntry> acl;  // empty: none
    unsigned before;
  };
  const Case cases[] = {
      {"a named user, no group rights",
       0770,
       {{kOwner, 7, kNone},
        {kUser, 7, 65534},
        {kGroup, 0, kNone},
        {kMask, 7, kNone},
        {kOthers, 0, kNone}},
       0700},
      {"the group entry above the mask",
       0644,
       {{kOwner, 6, kNone}, {kGroup, 7, kNone}, {kMask, 4, kNone}, {kOthers, 4, kNone}},
       0644},
      {"two named users before the group entry",
       0660,
       {{kOwner, 6, kNone},
        {kUser, 6, 65534},
        {kUser, 2, 65533},
        {kGroup, 4, kNone},
        {kMask, 6, kNone},
        {kOthers, 0, kNone}},
       0640},
      {"no ACL", 0660, {}, 0660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (work.folder / "F").string();
    ASSERT_TRUE(builder::write_file(path, "old"));
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (!c.acl.empty()) {
      const std::string bytes = acl_bytes(c.acl);
      if (::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) != 0) {
        GTEST_SKIP() << "the scratch folder keeps no ACLs: " << std::strerror(errno);
      }
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    OldAttributes old;
    read_attributes(fd, &old);
    EXPECT_TRUE(old.told);
    EXPECT_EQ(old.access_list, !c.acl.empty());
    EXPECT_EQ(bits_before_attributes(c.mode, old), c.before);
    release_attributes(&old);
    ::close(fd);
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

}  // namespace
}  // namespace parex

// The copy through the kernel's ways that only Linux has here: into a pipe
// (splice), a socket and the null device (sendfile), and into a file that
// the copy between files refuses, each writing what blocks alone write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "archive_builder.h"
#include "library/copy_data.h"
#include "unit_scratch.h"

namespace parex {
namespace {

namespace fs = std::filesystem;

// What unpacking writes for `count` bytes from `offset`: 0xFF past the end.
std::string expected_copy(const std::string& source, std::uint64_t offset, std::uint64_t count) {
  std::string bytes;
  for (std::uint64_t at = offset; at < offset + count; ++at) {
    bytes += at < source.size() ? source[at] : '\xFF';
  }
  return bytes;
}

struct Range {
  const char* what;
  std::uint64_t offset;
  std::uint64_t count;
};

// Into a pipe, a socket and a file opened to append, every range comes out
// as blocks alone write it, by the kernel's way where it serves (splice,
// sendfile) and by blocks after its refusal (the copy between files into a
// file opened to append), which is then remembered; into the null device
// every copy succeeds with nothing refused. Every way counts each byte it
// wrote, 0xFF past the end included, in the copier's counter.
TEST(CopyFileData, KernelWaysWriteWhatBlocksWrite) {
  const ScratchFolder scratch("parex-copy-ways");
  ASSERT_FALSE(scratch.folder.empty());
  const fs::path& work = scratch.folder;
  const std::string source_bytes = patterned_bytes(3 * kCopyBlockSize + 777);
  const std::uint64_t length = source_bytes.size();
  ASSERT_TRUE(builder::write_file((work / "SOURCE").string(), source_bytes));
  File source = kNoFile;
  ASSERT_TRUE(open_for_reading((work / "SOURCE").c_str(), &source));
  const Range ranges[] = {
      {"inside, past a pipe's room", 16, 2 * kCopyBlockSize + 5},
      {"from a page's start", 4096, 70000},
      {"up to the end", length - 100, 100},
      {"past the end", length - 100, kCopyBlockSize + 3},
      {"wholly past the end", length + 4096, 1000},
  };
  static CopyBlock block;
  struct Target {
    const char* what;
    OutputKind kind;
    CopyRefusals refused_after;
  };
  const Target targets[] = {
      {"pipe", OutputKind::kPipe, {false, false, false}},
      {"socket", OutputKind::kOther, {false, false, false}},
      {"file opened to append", OutputKind::kRegularFile, {true, false, false}},
  };
  for (const Target& t : targets) {
    for (const CopyMethod method : {CopyMethod::kKernelFirst, CopyMethod::kBlocksOnly}) {
      std::atomic<std::uint64_t> counted{0};
      Copier copier;
      copier.bytes_done = &counted;
      // As on a file system that shares blocks, so that the copy between
      // files is tried where pages line up.
      begin_copies_known(StorageCopy::kSharesBlocks, method, &block, &copier);
      std::string expected;
      std::string got;
      if (t.kind == OutputKind::kRegularFile) {
        const fs::path out =
            work / (std::string("APPEND") + (method == CopyMethod::kBlocksOnly ? "B" : "K"));
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        for (const Range& r : ranges) {
          // Told a position in line with the range, so the copy between
          // files is tried (and refused: the file is opened to append).
          EXPECT_EQ(copy_file_data(source, r.offset, r.count, {File{fd}, t.kind, r.offset},
                                   ShortRead::kFillWithFF, &copier),
                    CopyResult::kCopied)
              << t.what << ", " << r.what;
          expected += expected_copy(source_bytes, r.offset, r.count);
        }
        ::close(fd);
        ASSERT_TRUE(builder::read_file(out.string(), &got));
      } else {
        int ends[2];
        ASSERT_EQ(t.kind == OutputKind::kPipe ? ::pipe(ends)
                                              : ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends),
                  0);
        DrainedDescriptor drain(ends[0]);
        for (const Range& r : ranges) {
          EXPECT_EQ(
              copy_file_data(source, r.offset, r.count, {File{ends[1]}, t.kind, kUnknownPosition},
                             ShortRead::kFillWithFF, &copier),
              CopyResult::kCopied)
              << t.what << ", " << r.what;
          expected += expected_copy(source_bytes, r.offset, r.count);
        }
        ::close(ends[1]);
        got = drain.finish();
      }
      EXPECT_TRUE(got == expected)
          << t.what << ": " << got.size() << " bytes of " << expected.size();
      EXPECT_EQ(counted.load(), expected.size()) << t.what;
      if (method == CopyMethod::kKernelFirst) {
        EXPECT_EQ(copier.refused.copy_range, t.refused_after.copy_range) << t.what;
        EXPECT_EQ(copier.refused.splice, t.refused_after.splice) << t.what;
        EXPECT_EQ(copier.refused.send_file, t.refused_after.send_file) << t.what;
      }
    }
  }
  const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_device, 0);
  Copier copier;
  begin_copies(source, CopyMethod::kKernelFirst, &block, &copier);
  for (const Range& r : ranges) {
    EXPECT_EQ(copy_file_data(source, r.offset, r.count, {File{null_device}, OutputKind::kOther, 0},
                             ShortRead::kFillWithFF, &copier),
              CopyResult::kCopied)
        << "null device, " << r.what;
  }
  EXPECT_FALSE(copier.refused.send_file) << "the null device takes what is sent";
  ::close(null_device);
  close_file(source);
}

// A copy between files of more than one piece of the system's copy, where
// the pages line up on a file system that shares blocks, writes and counts
// every byte of it.
TEST(CopyFileData, CountsEachPieceOfALongKernelCopy) {
  const ScratchFolder scratch("parex-copy-pieces");
  ASSERT_FALSE(scratch.folder.empty());
  const fs::path& work = scratch.folder;
  const std::string source_bytes = patterned_bytes(2 * kKernelCopyPiece + 4096 + 5);
  ASSERT_TRUE(builder::write_file((work / "SOURCE").string(), source_bytes));
  File source = kNoFile;
  ASSERT_TRUE(open_for_reading((work / "SOURCE").c_str(), &source));
  const int fd = ::open((work / "OUT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  static CopyBlock block;
  std::atomic<std::uint64_t> counted{0};
  Copier copier;
  copier.bytes_done = &counted;
  begin_copies_known(StorageCopy::kSharesBlocks, CopyMethod::kKernelFirst, &block, &copier);
  EXPECT_EQ(copy_file_data(source, 0, source_bytes.size(), {File{fd}, OutputKind::kRegularFile, 0},
                           ShortRead::kFails, &copier),
            CopyResult::kCopied);
  ::close(fd);
  close_file(source);
  std::string got;
  ASSERT_TRUE(builder::read_file((work / "OUT").string(), &got));
  EXPECT_TRUE(got == source_bytes) << got.size() << " bytes of " << source_bytes.size();
  EXPECT_EQ(counted.load(), source_bytes.size());
}

}  // namespace
}  // namespace parex

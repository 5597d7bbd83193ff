/*
 * Covers copying file data at two levels. A table checks which system call, if any, is chosen from
 * facts alone, without touching a file. Then real copies between temporary files check what
 * happens when the source ends early, once with the system's copy tried first and once through
 * blocks only. Both methods must agree on the result, though after a failed copy the target may
 * hold different amounts of data.
 */
#include "extractor/copy_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "archive_builder.h"

namespace parex {
namespace {

namespace fs = std::filesystem;

// The way the system copies follows from the target's kind, whether pages
// line up, whether the storage copies by itself, and what was refused.
TEST(ChooseKernelCopy, FollowsTheFacts) {
  // The flags stand in the order copy between files, splice, sendfile.
  constexpr CopyRefusals kNothing{false, false, false};
  constexpr CopyRefusals kCopyRange{true, false, false};
  constexpr CopyRefusals kSplice{false, true, false};
  constexpr CopyRefusals kSendFile{false, false, true};
  constexpr CopyRefusals kAll{true, true, true};
  constexpr auto kFirst = CopyMethod::kKernelFirst;
  constexpr auto kFile = OutputKind::kRegularFile;
  constexpr auto kPipe = OutputKind::kPipe;
  constexpr auto kOther = OutputKind::kOther;
  // The facts are, in order, the method, the target's kind, whether pages line up, whether the
  // storage copies by itself, and the refusals.
  struct Case {
    const char* what;
    CopyFacts facts;
    KernelCopy way;
  };
  // Each kind of target has one way of its own, and refusing it leads to kNone, not to another
  // kind's way. For a regular file either aligned pages or copying storage is enough; pipes and
  // devices ignore both. Refusals of other ways change nothing, and kBlocksOnly overrides
  // everything.
  const Case cases[] = {
      {"a file, pages line up", {kFirst, kFile, true, false, kNothing}, KernelCopy::kCopyRange},
      {"a file, pages do not line up", {kFirst, kFile, false, false, kNothing}, KernelCopy::kNone},
      {"a file where the storage copies, pages do not line up",
       {kFirst, kFile, false, true, kNothing},
       KernelCopy::kCopyRange},
      {"a file, the copy refused", {kFirst, kFile, true, true, kCopyRange}, KernelCopy::kNone},
      {"a file, other ways refused", {kFirst, kFile, true, false, kSplice}, KernelCopy::kCopyRange},
      {"a pipe", {kFirst, kPipe, false, false, kNothing}, KernelCopy::kSplice},
      {"a pipe, the copy between files refused",
       {kFirst, kPipe, true, false, kCopyRange},
       KernelCopy::kSplice},
      {"a pipe, splicing refused", {kFirst, kPipe, true, true, kSplice}, KernelCopy::kNone},
      {"a device", {kFirst, kOther, false, false, kNothing}, KernelCopy::kSendFile},
      {"a device, sending refused", {kFirst, kOther, true, true, kSendFile}, KernelCopy::kNone},
      {"a device, other ways refused",
       {kFirst, kOther, false, false, kSplice},
       KernelCopy::kSendFile},
      {"everything refused, a file", {kFirst, kFile, true, true, kAll}, KernelCopy::kNone},
      {"blocks only, a file",
       {CopyMethod::kBlocksOnly, kFile, true, true, kNothing},
       KernelCopy::kNone},
      {"blocks only, a pipe",
       {CopyMethod::kBlocksOnly, kPipe, true, true, kNothing},
       KernelCopy::kNone},
      {"blocks only, a device",
       {CopyMethod::kBlocksOnly, kOther, true, true, kNothing},
       KernelCopy::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_kernel_copy(c.facts), c.way) << c.what;
  }
}

// A source that holds fewer bytes than a copy counts on: filled with 0xFF
// for unpacking, a failed copy for packing; by either method, and after a
// first block that copies in full.
TEST(CopyFileData, ShortReadsAreFilledOrFail) {
  // The random number keeps runs that share the temporary directory out of each other's files.
  const fs::path work = fs::path(::testing::TempDir()) /
                        ("parex-copy-data-" + std::to_string(std::random_device{}()));
  fs::create_directories(work);
  // One full block and 4464 bytes more, so a copy through blocks needs a second, partial block and
  // the short read comes after data has already been written.
  const std::string source_bytes(kCopyBlockSize + 4464, 's');
  ASSERT_TRUE(builder::write_file((work / "source").string(), source_bytes));
  File source = kNoFile;
  ASSERT_TRUE(open_for_reading((work / "source").c_str(), &source));
  Directory folder = kCurrentDirectory;
  ASSERT_TRUE(open_directory(work.c_str(), LinkRule::kFollow, &folder));
  // Static storage keeps the block off the stack; the copies run one after another, so they can
  // share it.
  static CopyBlock block;
  struct Case {
    std::uint64_t count;
    ShortRead short_read;
    CopyResult result;
    std::string written;  // with kFails, whatever came before the short read
  };
  const std::uint64_t length = source_bytes.size();
  // Asking for ten bytes too many leaves 4474 after the first block, of which 4464 exist. Filling
  // adds ten 0xFF bytes after them; failing writes none of that second block, so only the first
  // remains.
  const Case cases[] = {
      {length, ShortRead::kFails, CopyResult::kCopied, source_bytes},
      {length + 10, ShortRead::kFillWithFF, CopyResult::kCopied,
       source_bytes + std::string(10, '\xFF')},
      {length + 10, ShortRead::kFails, CopyResult::kReadFailed,
       source_bytes.substr(0, kCopyBlockSize)},
  };
  // Counts on across both methods, giving target0 to target5, because kCreateOnly does not open a
  // name that exists.
  int n = 0;
  for (const CopyMethod method : {CopyMethod::kKernelFirst, CopyMethod::kBlocksOnly}) {
    for (const Case& c : cases) {
      const std::string name = "target" + std::to_string(n++);
      File target = kNoFile;
      ASSERT_EQ(open_output(folder, name.c_str(), NameEncoding::kSystem, OutputMode::kCreateOnly,
                            &target),
                OutputOpen::kOpened);
      // A new Copier for each target, set up by begin_copies before use, so nothing noted during
      // one case affects the next.
      Copier copier;
      begin_copies(source, method, &block, &copier);
      EXPECT_EQ(copy_file_data(source, 0, c.count, {target, OutputKind::kRegularFile, 0},
                               c.short_read, &copier),
                c.result)
          << name;
      // Closed before reading back, and checked, since a system may report a write error only at
      // this point.
      EXPECT_TRUE(close_file(target));
      std::string written;
      ASSERT_TRUE(builder::read_file((work / name).string(), &written));
      // Only a failed copy with kKernelFirst may leave more than the table says; its result is
      // still kReadFailed.
      if (method == CopyMethod::kBlocksOnly || c.result == CopyResult::kCopied) {
        EXPECT_EQ(written, c.written) << name;
      } else {
        // The system's copy takes the whole source before the blocks meet
        // its end.
        EXPECT_EQ(written, source_bytes) << name;
      }
    }
  }
  // The handles are closed before the folder is removed, as Windows can refuse to delete what is
  // still open.
  close_directory(folder);
  close_file(source);
  fs::remove_all(work);
}

}  // namespace
}  // namespace parex

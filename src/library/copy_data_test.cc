#include "library/copy_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_builder.h"
#include "unit_scratch.h"

namespace parex {
namespace {

namespace fs = std::filesystem;

// The call by which the system copies follows from the target's kind, whether pages
// line up, what the file system does with a copy, and what was refused.
TEST(ChooseKernelCopy, FollowsTheFacts) {
  constexpr CopyRefusals kNothing{false, false, false};
  constexpr CopyRefusals kCopyRange{true, false, false};
  constexpr CopyRefusals kSplice{false, true, false};
  constexpr CopyRefusals kSendFile{false, false, true};
  constexpr CopyRefusals kAll{true, true, true};
  constexpr auto kFirst = CopyMethod::kKernelFirst;
  constexpr auto kFile = OutputKind::kRegularFile;
  constexpr auto kPipe = OutputKind::kPipe;
  constexpr auto kOther = OutputKind::kOther;
  constexpr auto kPlain = StorageCopy::kNone;
  constexpr auto kShares = StorageCopy::kSharesBlocks;
  constexpr auto kServer = StorageCopy::kOnServer;
  struct Case {
    const char* what;
    CopyFacts facts;
    KernelCopy copy_call;
  };
  const Case cases[] = {
      {"a file on plain storage, pages line up",
       {kFirst, kFile, true, kPlain, kNothing},
       KernelCopy::kNone},
      {"a file on plain storage, pages do not line up",
       {kFirst, kFile, false, kPlain, kNothing},
       KernelCopy::kNone},
      {"a file where blocks are shared, pages line up",
       {kFirst, kFile, true, kShares, kNothing},
       KernelCopy::kCopyRange},
      {"a file where blocks are shared, pages do not line up",
       {kFirst, kFile, false, kShares, kNothing},
       KernelCopy::kNone},
      {"a file where the server copies, pages do not line up",
       {kFirst, kFile, false, kServer, kNothing},
       KernelCopy::kCopyRange},
      {"a file, the copy refused", {kFirst, kFile, true, kShares, kCopyRange}, KernelCopy::kNone},
      {"a file, other ways refused",
       {kFirst, kFile, true, kShares, kSplice},
       KernelCopy::kCopyRange},
      {"a pipe", {kFirst, kPipe, false, kPlain, kNothing}, KernelCopy::kSplice},
      {"a pipe, the copy between files refused",
       {kFirst, kPipe, true, kPlain, kCopyRange},
       KernelCopy::kSplice},
      {"a pipe, splicing refused", {kFirst, kPipe, true, kServer, kSplice}, KernelCopy::kNone},
      {"a device", {kFirst, kOther, false, kPlain, kNothing}, KernelCopy::kSendFile},
      {"a device, sending refused", {kFirst, kOther, true, kServer, kSendFile}, KernelCopy::kNone},
      {"a device, other ways refused",
       {kFirst, kOther, false, kPlain, kSplice},
       KernelCopy::kSendFile},
      {"everything refused, a file", {kFirst, kFile, true, kServer, kAll}, KernelCopy::kNone},
      {"blocks only, a file",
       {CopyMethod::kBlocksOnly, kFile, true, kServer, kNothing},
       KernelCopy::kNone},
      {"blocks only, a pipe",
       {CopyMethod::kBlocksOnly, kPipe, true, kShares, kNothing},
       KernelCopy::kNone},
      {"blocks only, a device",
       {CopyMethod::kBlocksOnly, kOther, true, kShares, kNothing},
       KernelCopy::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_kernel_copy(c.facts), c.copy_call) << c.what;
  }
}

// A source that holds fewer bytes than a copy counts on: filled with 0xFF
// for unpacking, a failed copy for packing; by either method, and after a
// first block that copies in full.
TEST(CopyFileData, ShortReadsAreFilledOrFail) {
  const ScratchFolder scratch("parex-copy-data");
  const fs::path& work = scratch.folder;
  const std::string source_bytes(kCopyBlockSize + 4464, 's');
  ASSERT_TRUE(builder::write_file((work / "source").string(), source_bytes));
  File source = kNoFile;
  ASSERT_TRUE(open_for_reading((work / "source").c_str(), &source));
  Directory folder = kCurrentDirectory;
  ASSERT_TRUE(open_directory(work.c_str(), LinkRule::kFollow, &folder));
  static CopyBlock block;
  struct Case {
    std::uint64_t count;
    ShortRead short_read;
    CopyResult result;
    std::string written;  // with kFails, whatever came before the short read
  };
  const std::uint64_t length = source_bytes.size();
  const Case cases[] = {
      {length, ShortRead::kFails, CopyResult::kCopied, source_bytes},
      {length + 10, ShortRead::kFillWithFF, CopyResult::kCopied,
       source_bytes + std::string(10, '\xFF')},
      {length + 10, ShortRead::kFails, CopyResult::kReadFailed,
       source_bytes.substr(0, kCopyBlockSize)},
  };
  int n = 0;
  for (const CopyMethod method : {CopyMethod::kKernelFirst, CopyMethod::kBlocksOnly}) {
    for (const Case& c : cases) {
      const std::string name = "target" + std::to_string(n++);
      File target = kNoFile;
      ASSERT_EQ(open_output(folder, name.c_str(), NameEncoding::kSystem, OutputMode::kCreateOnly,
                            &target),
                OutputOpen::kOpened);
      // As on a file system that shares blocks, so that kKernelFirst tries
      // the system's copy (pages line up at 0) wherever the suite runs.
      Copier copier;
      begin_copies_known(StorageCopy::kSharesBlocks, method, &block, &copier);
      EXPECT_EQ(copy_file_data(source, 0, c.count, {target, OutputKind::kRegularFile, 0},
                               c.short_read, &copier),
                c.result)
          << name;
      EXPECT_TRUE(close_file(target));
      std::string written;
      ASSERT_TRUE(builder::read_file((work / name).string(), &written));
      if (method == CopyMethod::kBlocksOnly || c.result == CopyResult::kCopied) {
        EXPECT_EQ(written, c.written) << name;
      } else {
        // The system's copy takes the whole source before the blocks meet
        // its end.
        EXPECT_EQ(written, source_bytes) << name;
      }
    }
  }
  close_directory(folder);
  close_file(source);
}

}  // namespace
}  // namespace parex

#include "library/copy_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_builder.h"
#include "unit_scratch.h"

namespace parex {
namespace {

namespace fs = std::filesystem;

// A source that holds fewer bytes than a copy counts on: filled with 0xFF
// for unpacking, a failed copy for packing; by either method, and after a
// first block that copies in full.
TEST(CopyFileData, ShortReadsAreFilledOrFail) {
  const ScratchFolder scratch("parex-copy-data");
  const fs::path& work = scratch.folder;
  const std::string source_bytes(70000, 's');
  ASSERT_TRUE(builder::write_file((work / "source").string(), source_bytes));
  File source = kNoFile;
  ASSERT_TRUE(open_for_reading((work / "source").c_str(), &source));
  Directory folder = kCurrentDirectory;
  ASSERT_TRUE(open_directory(work.c_str(), LinkRule::kFollow, &folder));
  struct Case {
    std::uint64_t count;
    ShortRead short_read;
    CopyResult result;
    std::string written;  // with kFails, whatever came before the short read
  };
  const Case cases[] = {
      {70000, ShortRead::kFails, CopyResult::kCopied, source_bytes},
      {70010, ShortRead::kFillWithFF, CopyResult::kCopied, source_bytes + std::string(10, '\xFF')},
      {70010, ShortRead::kFails, CopyResult::kReadFailed, source_bytes.substr(0, 65536)},
  };
  int n = 0;
  for (const CopyMethod method : {CopyMethod::kKernelFirst, CopyMethod::kBlocksOnly}) {
    for (const Case& c : cases) {
      const std::string name = "target" + std::to_string(n++);
      File target = kNoFile;
      ASSERT_EQ(open_output(folder, name.c_str(), NameEncoding::kSystem, OutputMode::kCreateOnly,
                            &target),
                OutputOpen::kOpened);
      EXPECT_EQ(copy_file_data(source, 0, c.count, target, method, c.short_read), c.result) << name;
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

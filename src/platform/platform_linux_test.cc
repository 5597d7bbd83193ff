// Tests of what the Linux platform layer promises beyond the other systems:
// a kernel range copy that really copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_builder.h"
#include "platform/platform.h"
#include "unit_scratch.h"

namespace parex {
namespace {

namespace fs = std::filesystem;

// Within one file system the kernel copies the whole range, writing at the
// target's position and moving it, and it stops at the source's end; the
// extractor's fallback never has to copy these bytes itself.
TEST(CopyRange, CopiesInsideOneFileSystemUpToTheSourcesEnd) {
  const ScratchFolder scratch("parex-copy-range");
  ASSERT_FALSE(scratch.folder.empty());
  const fs::path& work = scratch.folder;
  std::string source_bytes(100000, '\0');
  for (std::size_t i = 0; i < source_bytes.size(); ++i) {
    source_bytes[i] = static_cast<char>(i * 13 + i / 509);
  }
  const std::string source_path = (work / "SOURCE").string();
  const std::string target_path = (work / "TARGET").string();
  ASSERT_TRUE(builder::write_file(source_path, source_bytes));

  File source = kNoFile;
  File target = kNoFile;
  ASSERT_TRUE(open_for_reading(source_path.c_str(), &source));
  Directory folder = kCurrentDirectory;
  ASSERT_TRUE(open_directory(work.c_str(), LinkRule::kFollow, &folder));
  ASSERT_EQ(open_output(folder, "TARGET", NameEncoding::kSystem, OutputMode::kCreateOnly, &target),
            OutputOpen::kOpened);
  close_directory(folder);
  EXPECT_TRUE(write_all(target, "<", 1));
  EXPECT_EQ(copy_range(source, 10, target, 50000), 50000u);
  EXPECT_TRUE(write_all(target, "|", 1));
  // Asks for more than is left: only the bytes up to the end come.
  EXPECT_EQ(copy_range(source, 90000, target, 20000), 10000u);
  EXPECT_EQ(copy_range(source, source_bytes.size(), target, 5), 0u);
  EXPECT_TRUE(write_all(target, ">", 1));
  EXPECT_TRUE(close_file(target));
  EXPECT_TRUE(close_file(source));

  std::string target_bytes;
  ASSERT_TRUE(builder::read_file(target_path, &target_bytes));
  std::string expected = "<";
  expected += source_bytes.substr(10, 50000) + "|" + source_bytes.substr(90000) + ">";
  EXPECT_TRUE(target_bytes == expected) << "target holds " << target_bytes.size() << " bytes";
}

}  // namespace
}  // namespace parex

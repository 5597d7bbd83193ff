#include "library/entry_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "unit_scratch.h"

namespace parex {
namespace {

namespace fs = std::filesystem;

// What copy_entry_data must write: the archive's bytes, 0xFF past its end.
std::string expected_copy(const std::string& archive, std::uint64_t start, std::int32_t size) {
  std::string bytes;
  for (std::int64_t j = 0; j < size; ++j) {
    const std::uint64_t at = start + static_cast<std::uint64_t>(j);
    bytes += at < archive.size() ? archive[at] : '\xFF';
  }
  return bytes;
}

// "" when `got` holds the bytes of `expected`; otherwise where they first
// differ, which says more than two long dumps would.
std::string difference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return "got " + std::to_string(got.size()) + " bytes, expected " +
         std::to_string(expected.size()) + ", first difference at byte " + std::to_string(at);
}

// Copies an entry into a file that already holds `prefix`, so the copy must
// write at the output's position, and returns what the file then holds.
std::string copy_into_file(const ArchiveSource& archive, std::uint64_t start, std::int32_t size,
                           Copier* copier, const std::string& path, const std::string& prefix) {
  File out = kNoFile;
  std::string bytes;
  const std::string folder_path = fs::path(path).parent_path().string();
  const std::string name = fs::path(path).filename().string();
  Directory folder = kCurrentDirectory;
  if (!open_directory(folder_path.c_str(), LinkRule::kFollow, &folder))
    return "(cannot open folder)";
  const OutputOpen opened =
      open_output(folder, name.c_str(), NameEncoding::kSystem, OutputMode::kOpenExisting, &out);
  close_directory(folder);
  if (opened != OutputOpen::kOpened) return "(cannot open output)";
  const bool written =
      truncate_to_empty(out) && write_all(out, prefix.data(), prefix.size()) &&
      copy_entry_data(archive, start, size, {out, OutputKind::kRegularFile, prefix.size()}, copier);
  if (!close_file(out) || !written) return "(copy failed)";
  if (!builder::read_file(path, &bytes)) return "(cannot read output)";
  return bytes;
}

// A folder on a file system of its own, for an archive that the kernel copy
// must refuse: the system memory folder, else the user's runtime folder. Each
// may be missing, read-only or closed to this user (a container, an account
// without a login session), so the first in which a file can be created is
// taken; none when neither takes one.
fs::path folder_that_takes_files(const std::string& probe_name) {
  std::vector<fs::path> candidates = {"/dev/shm"};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') candidates.emplace_back(runtime);
  for (const fs::path& folder : candidates) {
    const fs::path probe = folder / probe_name;
    if (builder::write_file(probe.string(), "")) {
      std::error_code ignored;
      fs::remove(probe, ignored);
      return folder;
    }
  }
  return {};
}

// The kernel copy and the block copy give the same bytes for every kind of
// entry: inside the archive, up to its end, running past it (the kernel copy
// stops at the end and blocks fill in 0xFF after it), and wholly past it,
// into a file whose position lines up with the entry's start in a page (the
// kernel copies) and one whose position does not (blocks do). An archive on
// another file system (a memory folder, where one takes files) makes the
// kernel refuse, so the blocks take over from the first byte. The same
// bytes held in memory (parex_open_memory's source) are written alike.
TEST(CopyEntryData, KernelAndBlockCopiesWriteTheSameBytes) {
  constexpr std::uint64_t kBlock = kCopyBlockSize;
  static CopyBlock block;
  const std::string archive_bytes = patterned_bytes(3 * kBlock + 1234);
  const std::uint64_t length = archive_bytes.size();
  const ScratchFolder scratch("parex-copy");
  ASSERT_FALSE(scratch.folder.empty());
  const fs::path& work = scratch.folder;
  // Other runs of the suite may share the memory folder too: its files are
  // named after the scratch folder, which is this run's own.
  const std::string unique = work.filename().string();
  std::vector<fs::path> archive_folders = {work};
  std::error_code ignored;
  const fs::path memory_folder = folder_that_takes_files(unique + ".probe");
  if (memory_folder.empty()) {
    std::printf("note: no memory folder takes files here; the archive is tried in %s alone\n",
                work.string().c_str());
  } else {
    archive_folders.push_back(memory_folder);
  }

  struct Case {
    const char* what;
    std::uint64_t start;
    std::int32_t size;
  };
  const Case cases[] = {
      {"empty", 16, 0},
      {"negative size", 16, -16},
      {"a few bytes", 16, 100},
      {"several blocks, unaligned", 5, static_cast<std::int32_t>(2 * kBlock + 7)},
      {"the whole archive", 0, static_cast<std::int32_t>(length)},
      {"up to the end", length - 100, 100},
      {"past the end, across blocks", length - 100, static_cast<std::int32_t>(kBlock + 3)},
      {"from the end", length, 10},
      {"wholly past the end", length + 4096, static_cast<std::int32_t>(kBlock + 3)},
  };
  const std::string out_path = (work / "OUT.BIN").string();
  for (const fs::path& folder : archive_folders) {
    const std::string archive_path = (folder / (unique + ".par")).string();
    ASSERT_TRUE(builder::write_file(archive_path, archive_bytes));
    File archive = kNoFile;
    ASSERT_TRUE(open_for_reading(archive_path.c_str(), &archive));
    for (const Case& c : cases) {
      const std::string in_line(c.start % memory_page_size(), 'p');
      for (const std::string& prefix : {std::string("pre"), in_line}) {
        const std::string expected = prefix + expected_copy(archive_bytes, c.start, c.size);
        for (const CopyMethod method : {CopyMethod::kKernelFirst, CopyMethod::kBlocksOnly}) {
          Copier copier;
          begin_copies(archive, method, &block, &copier);
          const std::string got =
              copy_into_file({archive}, c.start, c.size, &copier, out_path, prefix);
          EXPECT_EQ(difference(got, expected), "")
              << c.what << ", archive in " << folder << ", after " << prefix.size() << " bytes"
              << (method == CopyMethod::kKernelFirst ? ", kernel copy" : ", block copy");
        }
      }
    }
    close_file(archive);
    fs::remove(archive_path, ignored);
  }
  const ArchiveSource in_memory{
      kNoFile, {reinterpret_cast<const unsigned char*>(archive_bytes.data()), length}};
  for (const Case& c : cases) {
    Copier copier;
    begin_copies_known(StorageCopy::kNone, CopyMethod::kKernelFirst, &block, &copier);
    const std::string expected = "pre" + expected_copy(archive_bytes, c.start, c.size);
    EXPECT_EQ(
        difference(copy_into_file(in_memory, c.start, c.size, &copier, out_path, "pre"), expected),
        "")
        << c.what << ", archive in memory";
  }
}

}  // namespace
}  // namespace parex

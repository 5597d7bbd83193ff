// Tests of what the Linux platform layer promises beyond the other systems:
// kernel copies that really copy, into a file, a pipe and a socket, and
// that refuse what they cannot serve.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "archive_builder.h"
#include "platform/platform.h"

namespace parex {
namespace {

namespace fs = std::filesystem;

// A scratch folder of its own, removed with the test.
struct Scratch {
  fs::path path;
  Scratch() {
    std::string pattern = (fs::path(::testing::TempDir()) / "parex-kernel-copy-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

std::string patterned_bytes(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  return bytes;
}

// Reads descriptor `fd` to its end on a thread of its own, so that a pipe
// or socket written by the test never fills and blocks it.
struct Drain {
  int fd;
  std::string bytes;
  std::thread reader;
  explicit Drain(int read_fd) : fd(read_fd) {
    reader = std::thread([this] {
      char chunk[65536];
      for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(got));
      }
    });
  }
  std::string finish() {
    reader.join();
    ::close(fd);
    return bytes;
  }
};

// Within one file system the kernel copies the whole range, writing at the
// target's position and moving it, and it stops at the source's end; the
// extractor's fallback never has to copy these bytes itself.
TEST(KernelCopy, CopiesInsideOneFileSystemUpToTheSourcesEnd) {
  const Scratch work;
  ASSERT_FALSE(work.path.empty());
  const std::string source_bytes = patterned_bytes(100000);
  const std::string source_path = (work.path / "SOURCE").string();
  const std::string target_path = (work.path / "TARGET").string();
  ASSERT_TRUE(builder::write_file(source_path, source_bytes));

  File source = kNoFile;
  File target = kNoFile;
  ASSERT_TRUE(open_for_reading(source_path.c_str(), &source));
  Directory folder = kCurrentDirectory;
  ASSERT_TRUE(open_directory(work.path.c_str(), LinkRule::kFollow, &folder));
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
  const Scratch work;
  ASSERT_FALSE(work.path.empty());
  const std::string source_bytes = patterned_bytes(300000);
  const std::string source_path = (work.path / "SOURCE").string();
  ASSERT_TRUE(builder::write_file(source_path, source_bytes));
  File source = kNoFile;
  ASSERT_TRUE(open_for_reading(source_path.c_str(), &source));
  const std::string expected = source_bytes.substr(10, 200000) + source_bytes.substr(290000);
  for (const KernelCopy way : {KernelCopy::kSplice, KernelCopy::kSendFile}) {
    int ends[2];
    ASSERT_EQ(
        way == KernelCopy::kSplice ? ::pipe(ends) : ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    Drain drain(ends[0]);
    const File target{ends[1]};
    const KernelCopied first = kernel_copy(way, source, 10, target, 200000);
    const KernelCopied last = kernel_copy(way, source, 290000, target, 20000);
    ::close(ends[1]);
    const std::string got = drain.finish();
    const char* what = way == KernelCopy::kSplice ? "splice" : "sendfile";
    EXPECT_EQ(first.bytes, 200000u) << what;
    EXPECT_FALSE(first.refused) << what;
    EXPECT_EQ(last.bytes, 10000u) << what;
    EXPECT_TRUE(got == expected) << what << ": " << got.size() << " bytes";
  }
  close_file(source);
}

// A way that cannot serve the pair is refused before anything is copied, so
// the caller may stop asking: splicing into a file, copying between files
// into a pipe or into a file opened to append, sending into a file opened to
// append, and no way at all.
TEST(KernelCopy, RefusesWhatItCannotServe) {
  const Scratch work;
  ASSERT_FALSE(work.path.empty());
  const std::string source_path = (work.path / "SOURCE").string();
  ASSERT_TRUE(builder::write_file(source_path, patterned_bytes(5000)));
  File source = kNoFile;
  ASSERT_TRUE(open_for_reading(source_path.c_str(), &source));
  const int plain = ::open((work.path / "PLAIN").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int append =
      ::open((work.path / "APPEND").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int pipe_ends[2];
  ASSERT_GE(plain, 0);
  ASSERT_GE(append, 0);
  ASSERT_EQ(::pipe(pipe_ends), 0);
  struct Case {
    const char* what;
    KernelCopy way;
    int target;
  };
  const Case cases[] = {
      {"splice into a file", KernelCopy::kSplice, plain},
      {"copy_file_range into a pipe", KernelCopy::kCopyRange, pipe_ends[1]},
      {"copy_file_range into a file opened to append", KernelCopy::kCopyRange, append},
      {"sendfile into a file opened to append", KernelCopy::kSendFile, append},
      {"no way", KernelCopy::kNone, plain},
  };
  for (const Case& c : cases) {
    const KernelCopied copied = kernel_copy(c.way, source, 0, File{c.target}, 1000);
    EXPECT_EQ(copied.bytes, 0u) << c.what;
    EXPECT_TRUE(copied.refused) << c.what;
  }
  for (const int fd : {plain, append, pipe_ends[0], pipe_ends[1]}) ::close(fd);
  close_file(source);
  EXPECT_EQ(fs::file_size(work.path / "PLAIN"), 0u);
  EXPECT_EQ(fs::file_size(work.path / "APPEND"), 0u);
}

}  // namespace
}  // namespace parex

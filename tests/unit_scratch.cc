/*
 * Gives unit tests real files and descriptors, and cleans up after them. Constructors acquire the
 * folder or temporary file and destructors release it. A descriptor is drained by a thread
 * instead, which finish must join before the object is destroyed.
 */
#include "unit_scratch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "archive_builder.h"

namespace parex {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix) {
  std::string pattern = (fs::path(::testing::TempDir()) / (prefix + "-XXXXXX")).string();
  // mkdtemp fills in the X's within pattern itself; on failure folder stays empty, which tells the
  // destructor to remove nothing.
  if (::mkdtemp(pattern.data()) != nullptr) folder = pattern;
  EXPECT_FALSE(folder.empty()) << "cannot make a scratch folder from " << pattern;
}

ScratchFolder::~ScratchFolder() {
  if (folder.empty()) return;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

std::string ScratchFolder::path(const std::string& name) const { return (folder / name).string(); }

std::string ScratchFolder::put(const std::string& name, const std::string& bytes) const {
  EXPECT_TRUE(builder::write_file(path(name), bytes)) << name;
  return path(name);
}

std::set<std::string> ScratchFolder::names() const {
  std::set<std::string> found;
  for (const auto& item : fs::directory_iterator(folder)) {
    found.insert(item.path().filename().string());
  }
  return found;
}

CapturedStream::CapturedStream() : stream(std::tmpfile()) {
  EXPECT_NE(stream, nullptr) << "cannot make a temporary file to catch a stream";
}

CapturedStream::~CapturedStream() {
  if (stream != nullptr) std::fclose(stream);
}

std::string CapturedStream::text() const {
  std::string text;
  if (stream == nullptr) return text;
  std::fflush(stream);
  const long end = std::ftell(stream);
  std::rewind(stream);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    text.append(buffer, got);
  }
  // Goes back to where writing stopped; C also requires a reposition between reading and writing.
  std::fseek(stream, end, SEEK_SET);
  return text;
}

DrainedDescriptor::DrainedDescriptor(int read_fd) : fd(read_fd) {
  reader = std::thread([this] {
    char chunk[65536];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
  });
}

std::string DrainedDescriptor::finish() {
  // The thread appends to bytes without a lock, so bytes may be read only after the join.
  reader.join();
  ::close(fd);
  return bytes;
}

std::string patterned_bytes(std::size_t length) {
  std::string bytes(length, '\0');
  // The i / 251 term breaks the 256-byte period of i * 7: offset 0 gives 0, offset 256 gives 1793,
  // stored as 1.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

}  // namespace parex

// For unit tests: a scratch folder of a test's own, a stream that code
// under test writes to and the test reads back, a descriptor read to its
// end, and the bytes copies are tested with. One of each, so every unit test
// makes its files and catches its output the same way.
#ifndef PAREX_TESTS_UNIT_SCRATCH_H_
#define PAREX_TESTS_UNIT_SCRATCH_H_

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace parex {

/// A new folder below the test framework's temporary folder, named after
/// `prefix` and unique to this process and call (other runs of the suite may
/// share the temporary folder), removed with all it holds at the end of its
/// scope. `folder` is empty if it could not be made, and the test fails.
struct ScratchFolder {
  std::filesystem::path folder;

  explicit ScratchFolder(const std::string& prefix = "parex");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  /// The path of `name` in the folder.
  std::string path(const std::string& name) const;
  /// Writes `bytes` into the file `name` (the test fails if it cannot);
  /// returns its path.
  std::string put(const std::string& name, const std::string& bytes) const;
  /// The names that stand in the folder.
  std::set<std::string> names() const;
};

/// A stream of a file of its own, for code under test to write to; `text`
/// reads back all that was written so far. Closed at the end of its scope.
struct CapturedStream {
  std::FILE* stream;

  CapturedStream();
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  /// Everything written to `stream`, which then writes on after it.
  std::string text() const;
};

/// Reads the descriptor `fd` (a pipe's or a socket's end) to its end on a
/// thread of its own, so that code under test writing into the other end
/// never waits for room forever.
struct DrainedDescriptor {
  int fd;
  std::string bytes;
  std::thread reader;

  explicit DrainedDescriptor(int read_fd);
  DrainedDescriptor(const DrainedDescriptor&) = delete;
  DrainedDescriptor& operator=(const DrainedDescriptor&) = delete;

  /// Waits for the end (the other end closed), closes `fd` and returns all
  /// that was read.
  std::string finish();
};

/// `length` bytes that differ from offset to offset, so a copy from the
/// wrong place or to the wrong place shows.
std::string patterned_bytes(std::size_t length);

}  // namespace parex

#endif  // PAREX_TESTS_UNIT_SCRATCH_H_

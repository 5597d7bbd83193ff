// For unit tests: a scratch folder of a test's own, and a stream that code
// under test writes to and the test reads back. One of each, so every unit
// test makes its files and catches its output the same way.
#ifndef PAREX_TESTS_UNIT_SCRATCH_H_
#define PAREX_TESTS_UNIT_SCRATCH_H_

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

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

}  // namespace parex

#endif  // PAREX_TESTS_UNIT_SCRATCH_H_

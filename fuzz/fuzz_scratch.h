// What the fuzz targets that run parex in their own process share: a scratch
// folder made once per process, files read and written whole, and a run of
// parex in that folder with its streams caught in memory.
#ifndef PAREX_FUZZ_FUZZ_SCRATCH_H_
#define PAREX_FUZZ_FUZZ_SCRATCH_H_

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extractor/run.h"

namespace parex::fuzz {

/// The scratch folder of this process.
struct Scratch {
  std::string root;  ///< holds only work/
  std::string work;  ///< the runs' current folder
  int home = -1;     ///< the folder libFuzzer runs in, to come back to
};

inline Scratch scratch;

/// Ends the process with a line saying which check failed: libFuzzer keeps
/// the input as a reproducer.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

/// The names in `folder`, "." and ".." left out; none if it cannot be read.
inline std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

/// True if `path` is a regular file (not followed if it is a link).
inline bool is_regular(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/// Writes `bytes` as the whole of the file `path`, creating or replacing it.
inline bool write_whole(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = put > 0;
    if (ok) done += static_cast<std::size_t>(put);
  }
  return ::close(fd) == 0 && ok;
}

/// The whole of the file `path`; fails the check if it cannot be read.
inline std::string read_whole(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path);
  static char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

/// Removes everything in `folder` (and in its subfolders, one level deep),
/// keeping the folder itself.
inline void empty_folder(const std::string& folder) {
  for (const std::string& name : names_in(folder)) {
    const std::string path = folder + "/" + name;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      for (const std::string& inner : names_in(path)) ::unlink((path + "/" + inner).c_str());
      if (::rmdir(path.c_str()) != 0) fail("cannot remove", path);
    } else if (::unlink(path.c_str()) != 0) {
      fail("cannot remove", path);
    }
  }
}

inline void remove_scratch() {
  if (scratch.root.empty()) return;
  empty_folder(scratch.work);
  ::rmdir(scratch.work.c_str());
  ::rmdir(scratch.root.c_str());
}

/// Makes the scratch folder, named after `prefix`, in TMPDIR (or /tmp), and
/// removes it at exit.
inline void make_scratch(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  scratch.root = pattern;
  scratch.work = scratch.root + "/work";
  if (::mkdir(scratch.work.c_str(), 0700) != 0) fail("mkdir", scratch.work);
  scratch.home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scratch.home < 0) fail("cannot open the starting folder");
  std::atexit(remove_scratch);
}

/// What one run of parex gave.
struct RunResult {
  int status;
  std::string out;
  std::string err;
};

/// Runs parex with `args` after its name in the work folder, in this
/// process, and comes back to the starting folder.
inline RunResult run_in_work(const std::vector<std::string>& args) {
  if (::chdir(scratch.work.c_str()) != 0) fail("cannot enter", scratch.work);
  std::vector<const char*> argv{"parex"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  char* out_bytes = nullptr;
  char* err_bytes = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE* out = ::open_memstream(&out_bytes, &out_size);
  std::FILE* err = ::open_memstream(&err_bytes, &err_size);
  if (out == nullptr || err == nullptr) fail("open_memstream");
  const int status =
      parex::run_parex(static_cast<int>(argv.size() - 1), argv.data(), {out, err, false}).status;
  std::fclose(out);
  std::fclose(err);
  RunResult result{status, std::string(out_bytes, out_size), std::string(err_bytes, err_size)};
  std::free(out_bytes);
  std::free(err_bytes);
  if (::fchdir(scratch.home) != 0) fail("cannot return to the starting folder");
  return result;
}

}  // namespace parex::fuzz

#endif  // PAREX_FUZZ_FUZZ_SCRATCH_H_

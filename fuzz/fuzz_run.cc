// Fuzz target: the whole run, in this process, on an archive made of the
// input's bytes, in a scratch folder of its own.
//
// Layout, made once per process:  ROOT/work/ARCHIVE.PAR  (ROOT holds only work)
//
// After each run it checks that the status and message agree with the
// listing, that the listing is the reference reading's entries in order, that
// nothing but the archive and the written entries' files exists, nothing at
// all outside work, that the archive is unchanged, that every written entry's
// file holds exactly its bytes (0xFF past the archive's end, nothing for a
// size of zero or below, the last one for a name that repeats), and that no
// descriptor was left open.
//
// A file whose entries lie more past its end than it holds is no archive:
// the run must refuse it before listing or creating anything.
//
// Sizes come from the directory and reach 2 GiB, so an input whose positive
// sizes add up to more than kMostBytesWritten is not run (and is kept out of
// the corpus). A file-size limit of twice that guards the disk in case the
// extractor ever wrote more than the directory says; such a write fails, the
// run ends with status 2, and the target reports it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extractor/report.h"
#include "extractor/run.h"
#include "reference_scan.h"

namespace {

using parex::fuzz::ReferenceEntry;

constexpr std::uint64_t kMostBytesWritten = 256 * 1024;
constexpr const char* kArchiveName = "ARCHIVE.PAR";
constexpr unsigned char kUnreadableByte = 0xFF;

struct Scratch {
  std::string root;  // holds only work/
  std::string work;  // the run's current folder
  int home = -1;     // the folder libFuzzer runs in, to come back to
};

Scratch scratch;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "run check failed: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// The names in `folder`; aborts if anything in it is not a regular file and
// `only_files` is set.
std::set<std::string> names_in(const std::string& folder, bool only_files) {
  std::set<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) fail("cannot list", folder);
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    const std::string path = folder + "/" + name;
    if (only_files && (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) {
      fail("not a regular file:", name);
    }
    names.insert(name);
  }
  ::closedir(dir);
  return names;
}

bool write_whole(const std::string& path, std::string_view bytes) {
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

std::string read_whole(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path);
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// What the file of `entry` must hold: its bytes of the archive, 0xFF for
// every byte past the archive's end.
std::string expected_contents(std::string_view archive, const ReferenceEntry& entry) {
  if (entry.size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(entry.size), static_cast<char>(kUnreadableByte));
  if (entry.start < archive.size()) {
    const std::string_view stored = archive.substr(entry.start, bytes.size());
    std::memcpy(bytes.data(), stored.data(), stored.size());
  }
  return bytes;
}

std::string listing_line(const ReferenceEntry& entry) {
  char line[64];
  std::snprintf(line, sizeof line, "%-14s start=%8x size=%8x\n", entry.name.c_str(),
                static_cast<unsigned>(entry.start),
                static_cast<unsigned>(static_cast<std::uint32_t>(entry.size)));
  return line;
}

// Refused by the reference reading of the name rule, never by the
// extractor's own check, so a wrong rule there shows as a difference.
bool is_refused(const ReferenceEntry& entry) {
  return !parex::fuzz::reference_plain_name(entry.name) || entry.name == kArchiveName;
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

RunResult run_in_work(bool force) {
  if (::chdir(scratch.work.c_str()) != 0) fail("cannot enter", scratch.work);
  char* out_bytes = nullptr;
  char* err_bytes = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE* out = ::open_memstream(&out_bytes, &out_size);
  std::FILE* err = ::open_memstream(&err_bytes, &err_size);
  if (out == nullptr || err == nullptr) fail("open_memstream");
  const char* const plain[] = {"parex", kArchiveName, nullptr};
  const char* const forced[] = {"parex", "--force", kArchiveName, nullptr};
  const int status = force ? parex::run_parex(3, forced, {out, err, false})
                           : parex::run_parex(2, plain, {out, err, false});
  std::fclose(out);
  std::fclose(err);
  RunResult result{status, std::string(out_bytes, out_size), std::string(err_bytes, err_size)};
  std::free(out_bytes);
  std::free(err_bytes);
  if (::fchdir(scratch.home) != 0) fail("cannot return to the starting folder");
  return result;
}

// The bytes that unpacking would write as 0xFF: of every entry with bytes,
// those past the archive's end.
std::uint64_t bytes_past_end(std::string_view archive, const std::vector<ReferenceEntry>& entries) {
  std::uint64_t total = 0;
  for (const ReferenceEntry& entry : entries) {
    if (entry.size <= 0) continue;
    const std::uint64_t end = std::uint64_t{entry.start} + static_cast<std::uint64_t>(entry.size);
    const std::uint64_t from = std::max<std::uint64_t>(entry.start, archive.size());
    if (end > from) total += end - from;
  }
  return total;
}

// A file that would get more 0xFF bytes than it holds is no archive:
// refused before anything is listed or created.
void check_refused_garbage(std::string_view archive, const RunResult& run) {
  if (run.status != parex::kExitOpenFailure) fail("garbage was unpacked");
  if (run.err != parex::kCannotOpenMessage) fail("wrong message for garbage:", run.err);
  if (!run.out.empty()) fail("garbage was listed:", run.out);
  if (names_in(scratch.work, true) != std::set<std::string>{kArchiveName}) {
    fail("something was created for garbage");
  }
  if (read_whole(scratch.work + "/" + kArchiveName) != archive) fail("the archive was changed");
}

void check_run(std::string_view archive, const std::vector<ReferenceEntry>& entries,
               const RunResult& run, bool force) {
  if (!force && bytes_past_end(archive, entries) > archive.size()) {
    check_refused_garbage(archive, run);
    return;
  }
  std::size_t listed = 0;
  std::string want_out;
  if (run.status == parex::kExitSuccess) {
    if (!run.err.empty()) fail("message on success:", run.err);
    listed = entries.size();
  } else if (run.status == parex::kExitOpenFailure) {
    if (run.err != parex::kCannotOpenMessage) fail("wrong message for status 1:", run.err);
    // The run ends at the first refused entry, which is the last one listed.
    while (listed < entries.size() && !is_refused(entries[listed])) ++listed;
    if (listed == entries.size()) fail("status 1 without a refused entry");
    ++listed;
  } else {
    fail("unexpected status", std::to_string(run.status));
  }
  for (std::size_t i = 0; i < listed; ++i) want_out += listing_line(entries[i]);
  if (run.out != want_out) fail("listing differs from the reference:", run.out);
  if (run.status == parex::kExitSuccess) {
    for (const ReferenceEntry& entry : entries) {
      if (is_refused(entry)) fail("refused entry was accepted:", entry.name);
    }
  }

  // Written entries: all listed ones but a refused last one; the last of
  // each name decides its file.
  const std::size_t written = run.status == parex::kExitSuccess ? listed : listed - 1;
  std::map<std::string, const ReferenceEntry*> files;
  for (std::size_t i = 0; i < written; ++i) files[entries[i].name] = &entries[i];
  std::set<std::string> want_names{kArchiveName};
  for (const auto& [name, entry] : files) want_names.insert(name);
  if (names_in(scratch.root, false) != std::set<std::string>{"work"}) {
    fail("something was created outside the work folder");
  }
  if (names_in(scratch.work, true) != want_names) fail("the work folder holds other files");
  if (read_whole(scratch.work + "/" + kArchiveName) != archive) fail("the archive was changed");
  for (const auto& [name, entry] : files) {
    if (read_whole(scratch.work + "/" + name) != expected_contents(archive, *entry)) {
      fail("wrong bytes in", name);
    }
  }
}

void empty_work() {
  for (const std::string& name : names_in(scratch.work, false)) {
    if (::unlink((scratch.work + "/" + name).c_str()) != 0) fail("cannot remove", name);
  }
}

void remove_scratch() {
  if (scratch.root.empty()) return;
  empty_work();
  ::rmdir(scratch.work.c_str());
  ::rmdir(scratch.root.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/parex-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  scratch.root = pattern;
  scratch.work = scratch.root + "/work";
  if (::mkdir(scratch.work.c_str(), 0700) != 0) fail("mkdir", scratch.work);
  scratch.home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scratch.home < 0) fail("cannot open the starting folder");
  // Writes past the limit then fail with EFBIG instead of killing the process.
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{2 * kMostBytesWritten, 2 * kMostBytesWritten};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("setrlimit");
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  const std::vector<ReferenceEntry> entries =
      parex::fuzz::reference_scan(archive, static_cast<std::uint32_t>(size));
  std::uint64_t total = 0;
  for (const ReferenceEntry& entry : entries) {
    if (entry.size > 0) total += static_cast<std::uint64_t>(entry.size);
  }
  // Garbage is refused before anything is written, however much it claims;
  // --force unpacks it as any archive, so only a small one is forced.
  const bool garbage = bytes_past_end(archive, entries) > archive.size();
  if (total > kMostBytesWritten && !garbage) return -1;

  for (const bool force : {false, true}) {
    if (force && (!garbage || total > kMostBytesWritten)) break;
    if (!write_whole(scratch.work + "/" + kArchiveName, archive)) fail("cannot write the archive");
    // The lowest free descriptor before and after shows any the run left open.
    const int probe_before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(probe_before);
    const RunResult run = run_in_work(force);
    const int probe_after = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(probe_after);
    if (probe_after != probe_before) fail("a descriptor was left open");
    check_run(archive, entries, run, force);
    empty_work();
  }
  return 0;
}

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
#include "fuzz_scratch.h"
#include "reference_scan.h"

namespace {

using namespace parex::fuzz;

constexpr std::uint64_t kMostBytesWritten = 256 * 1024;
constexpr const char* kArchiveName = "ARCHIVE.PAR";
constexpr unsigned char kUnreadableByte = 0xFF;

// The names in `folder`; fails the check if anything in it is not a
// regular file.
std::set<std::string> files_in(const std::string& folder) {
  const std::set<std::string> names = names_in(folder);
  for (const std::string& name : names) {
    if (!is_regular(folder + "/" + name)) fail("not a regular file:", name);
  }
  return names;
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
// extractor's own check, so a wrong rule there shows as a difference; a
// name that begins with 0x2D only without --force.
bool is_refused(const ReferenceEntry& entry, bool force) {
  return !parex::fuzz::reference_plain_name(entry.name) || entry.name == kArchiveName ||
         (!force && parex::fuzz::reference_reads_as_option(entry.name));
}

bool has_option_name(const std::vector<ReferenceEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const ReferenceEntry& entry) {
    return parex::fuzz::reference_reads_as_option(entry.name);
  });
}

// Every byte that unpacking would write: the sizes of the entries with
// bytes, summed, 0xFF past the archive's end included.
std::uint64_t bytes_written(const std::vector<ReferenceEntry>& entries) {
  std::uint64_t total = 0;
  for (const ReferenceEntry& entry : entries) {
    if (entry.size > 0) total += static_cast<std::uint64_t>(entry.size);
  }
  return total;
}

// A file whose entries would write more bytes than it holds (past its end
// or over and over the same) is no archive: refused before anything is
// listed or created.
void check_refused_garbage(std::string_view archive, const RunResult& run) {
  if (run.status != parex::kExitOpenFailure) fail("garbage was unpacked");
  if (run.err != parex::kCannotOpenMessage) fail("wrong message for garbage:", run.err);
  if (!run.out.empty()) fail("garbage was listed:", run.out);
  if (files_in(scratch.work) != std::set<std::string>{kArchiveName}) {
    fail("something was created for garbage");
  }
  if (read_whole(scratch.work + "/" + kArchiveName) != archive) fail("the archive was changed");
}

void check_run(std::string_view archive, const std::vector<ReferenceEntry>& entries,
               const RunResult& run, bool force) {
  if (!force && bytes_written(entries) > archive.size()) {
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
    while (listed < entries.size() && !is_refused(entries[listed], force)) ++listed;
    if (listed == entries.size()) fail("status 1 without a refused entry");
    ++listed;
  } else {
    fail("unexpected status", std::to_string(run.status));
  }
  for (std::size_t i = 0; i < listed; ++i) want_out += listing_line(entries[i]);
  if (run.out != want_out) fail("listing differs from the reference:", run.out);
  if (run.status == parex::kExitSuccess) {
    for (const ReferenceEntry& entry : entries) {
      if (is_refused(entry, force)) fail("refused entry was accepted:", entry.name);
    }
  }

  // Written entries: all listed ones but a refused last one; the last of
  // each name decides its file.
  const std::size_t written = run.status == parex::kExitSuccess ? listed : listed - 1;
  std::map<std::string, const ReferenceEntry*> files;
  for (std::size_t i = 0; i < written; ++i) files[entries[i].name] = &entries[i];
  std::set<std::string> want_names{kArchiveName};
  for (const auto& [name, entry] : files) want_names.insert(name);
  if (names_in(scratch.root) != std::set<std::string>{"work"}) {
    fail("something was created outside the work folder");
  }
  if (files_in(scratch.work) != want_names) fail("the work folder holds other files");
  if (read_whole(scratch.work + "/" + kArchiveName) != archive) fail("the archive was changed");
  for (const auto& [name, entry] : files) {
    if (read_whole(scratch.work + "/" + name) != expected_contents(archive, *entry)) {
      fail("wrong bytes in", name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_scratch("parex-fuzz");
  // Writes past the limit then fail with EFBIG instead of killing the process.
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{2 * kMostBytesWritten, 2 * kMostBytesWritten};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("setrlimit");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  const std::vector<ReferenceEntry> entries =
      parex::fuzz::reference_scan(archive, static_cast<std::uint32_t>(size));
  const std::uint64_t total = bytes_written(entries);
  // Garbage is refused before anything is written, however much it claims;
  // --force unpacks it as any archive, so only a small one is forced. A
  // name that begins with '-' is forced too, where --force unpacks it.
  const bool garbage = total > archive.size();
  if (total > kMostBytesWritten && !garbage) return -1;
  const bool force_differs = garbage || has_option_name(entries);

  for (const bool force : {false, true}) {
    if (force && (!force_differs || total > kMostBytesWritten)) break;
    if (!write_whole(scratch.work + "/" + kArchiveName, archive)) fail("cannot write the archive");
    // The lowest free descriptor before and after shows any the run left open.
    const int probe_before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(probe_before);
    const RunResult run = run_in_work(force ? std::vector<std::string>{"--force", kArchiveName}
                                            : std::vector<std::string>{kArchiveName});
    const int probe_after = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(probe_after);
    if (probe_after != probe_before) fail("a descriptor was left open");
    check_run(archive, entries, run, force);
    empty_folder(scratch.work);
  }
  return 0;
}

// End-to-end tests of unpacking with several workers (-j): the same files,
// listing and messages as the one-thread run, and on a failure the rule of
// the manual: everything before the first failing entry written and listed,
// everything after it written in full and listed, or untouched.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

using namespace parex::e2e;

// Every file under `folder` (its subfolders' too, by relative path) with
// its bytes.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    std::string bytes;
    read_file(item.path().string(), &bytes);
    files[fs::relative(item.path(), folder).generic_string()] = bytes;
  }
  return files;
}

// `prefix` and then `number` in decimal.
std::string numbered(const char* prefix, int number) {
  std::string name = prefix;
  name.append(std::to_string(number));
  return name;
}

// Bytes of `size` that tell one entry from another.
std::string data_of(char tag, std::size_t size) {
  std::string bytes(size, tag);
  for (std::size_t i = 0; i < size; i += 97) bytes[i] = static_cast<char>(i / 97);
  return bytes;
}

// Many entries, some of one name several times (the last one wins), and
// names that a system ignoring case takes for one file: some 15 MB, so -j
// shares them out among several workers (one per 4 MiB).
std::vector<StoredFile> repeated_names() {
  std::vector<StoredFile> files;
  for (int i = 0; i < 40; ++i) {
    const std::string name = numbered("E", i % 13);
    files.push_back({name, i % 3 == 0 ? ".TXT" : ".txt",
                     data_of(static_cast<char>('a' + i % 26), 300000 + 4099 * i)});
  }
  files.push_back({"ALPHA", ".TXT", "first"});
  files.push_back({"alpha", ".txt", "second"});
  files.push_back({"ALPHA", ".TXT", "third, the last"});
  return files;
}

struct Unpacked {
  Outcome outcome;
  std::map<std::string, std::string> files;
};

class Jobs : public E2E {
 protected:
  // Runs `args` in a fresh folder holding `archives` and `existing`.
  Unpacked unpack(const std::map<std::string, std::string>& archives,
                  const std::map<std::string, std::string>& existing, const Args& args,
                  const RunOptions& options = {}) {
    EXPECT_TRUE(fresh_scratch());
    for (const auto& [name, bytes] : archives) put(name, bytes);
    for (const auto& [name, bytes] : existing) put(name, bytes);
    Unpacked unpacked;
    unpacked.outcome = run(args, options);
    unpacked.files = files_under(work_);
    return unpacked;
  }
};

TEST_F(Jobs, WritesWhatOneThreadWrites) {
  const std::string many = make_archive(repeated_names());
  const std::string small = make_archive({{"ONE", "", "1"}, {"E1", ".TXT", "from the second"}});
  // Names that --force alone unpacks: some 9 MB, for two workers.
  const std::string dashed = make_archive({{"-X", "", data_of('x', 3000000)},
                                           {"--force", "", data_of('f', 3000000)},
                                           {"-Y", ".TXT", data_of('y', 3000000)}});
  struct Case {
    const char* what;
    Args args;
    std::map<std::string, std::string> existing;
  };
  const Case cases[] = {
      {"repeated names", {"M.PAR"}, {}},
      {"into a folder", {"-d", "OUT", "M.PAR"}, {}},
      {"no clobber", {"-n", "M.PAR"}, {{"E3.txt", "kept"}, {"ALPHA.TXT", "kept too"}}},
      {"over existing files", {"M.PAR"}, {{"E3.txt", "old"}, {"E4.TXT", "old"}}},
      {"selection", {"--include=E1*", "--exclude=*.txt", "M.PAR"}, {}},
      {"several archives", {"M.PAR", "S.PAR", "-q"}, {}},
      {"several archives listed", {"M.PAR", "S.PAR"}, {}},
      {"json", {"--json", "S.PAR"}, {}},
      {"names read as options, forced", {"--force", "D.PAR"}, {}},
  };
  const std::map<std::string, std::string> archives{
      {"M.PAR", many}, {"S.PAR", small}, {"D.PAR", dashed}};
  for (const Case& c : cases) {
    const Unpacked serial = unpack(archives, c.existing, c.args);
    ASSERT_EQ(serial.outcome.status, 0) << c.what << serial.outcome.err;
    for (const char* jobs : {"-j4", "--jobs=3", "-j", "-j256"}) {
      const Unpacked parallel = unpack(archives, c.existing, with(c.args, jobs));
      EXPECT_EQ(parallel.outcome.status, 0) << c.what << " " << jobs;
      EXPECT_EQ(parallel.outcome.out, serial.outcome.out) << c.what << " " << jobs;
      EXPECT_EQ(parallel.outcome.err, serial.outcome.err) << c.what << " " << jobs;
      EXPECT_TRUE(parallel.files == serial.files) << c.what << " " << jobs;
    }
  }
}

TEST_F(Jobs, ChangesNothingWhenNothingIsUnpacked) {
  const std::map<std::string, std::string> archives{{"M.PAR", make_archive(repeated_names())}};
  for (const Args& args : {Args{"-l", "M.PAR"}, Args{"-t", "M.PAR"}, Args{"-O", "M.PAR"}}) {
    const Unpacked serial = unpack(archives, {}, args);
    const Unpacked parallel = unpack(archives, {}, with(args, "-j4"));
    EXPECT_EQ(parallel.outcome.status, serial.outcome.status) << where(args);
    EXPECT_EQ(parallel.outcome.out, serial.outcome.out) << where(args);
    EXPECT_EQ(parallel.outcome.err, serial.outcome.err) << where(args);
    EXPECT_TRUE(parallel.files == serial.files) << where(args);
  }
}

// The lines of `out`, each with its newline.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  const std::string newline = text("\n");
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find(newline, at);
    lines.push_back(out.substr(at, end == std::string::npos ? end : end - at + newline.size()));
    if (end == std::string::npos) break;
    at = end + newline.size();
  }
  return lines;
}

TEST_F(Jobs, AFailureInTheMiddleEndsTheRunByTheRule) {
  // Entries after the failing one, each of a name of its own, so each file
  // either holds its entry in full or is missing; some 10 MB in all, for
  // two workers at least.
  std::vector<StoredFile> before;
  std::vector<StoredFile> after;
  for (int i = 0; i < 12; ++i) {
    before.push_back(
        {numbered("B", i), "", data_of(static_cast<char>('b' + i), 100000 + 70000 * i)});
    after.push_back(
        {numbered("A", i), "", data_of(static_cast<char>('a' + i), 100000 + 70000 * i)});
  }
  struct Case {
    const char* what;
    StoredFile failing;
    std::optional<rlim_t> file_size_limit;
  };
  const Case cases[] = {
      {"a refused name", {"BAD/", "", "refused"}, {}},
      {"a name read as an option", {"-BAD", "", "refused"}, {}},
      {"a full file system", {"BIG", "", data_of('z', 3000000)}, 2000000},
  };
  for (const Case& c : cases) {
    std::vector<StoredFile> files = before;
    files.push_back(c.failing);
    files.insert(files.end(), after.begin(), after.end());
    const std::map<std::string, std::string> archives{{"F.PAR", make_archive(files)}};
    const RunOptions limited{.file_size_limit = c.file_size_limit};
    const Unpacked serial = unpack(archives, {}, {"F.PAR"}, limited);
    ASSERT_NE(serial.outcome.status, 0) << c.what;
    for (const char* jobs : {"-j2", "-j8"}) {
      const Unpacked parallel = unpack(archives, {}, {jobs, "F.PAR"}, limited);
      std::string what = c.what;
      what.append(" with ").append(jobs);
      EXPECT_EQ(parallel.outcome.status, serial.outcome.status) << what;
      EXPECT_EQ(parallel.outcome.err, serial.outcome.err) << what;
      // The one-thread listing first, then lines of later entries only.
      const std::string& out = parallel.outcome.out;
      ASSERT_EQ(out.substr(0, serial.outcome.out.size()), serial.outcome.out) << what;
      std::vector<std::string> later = lines_of(out.substr(serial.outcome.out.size()));
      std::size_t next_line = 0;
      for (const StoredFile& entry : after) {
        const auto found = parallel.files.find(entry.name_field);
        if (found == parallel.files.end()) continue;
        EXPECT_TRUE(found->second == entry.data) << what << " " << entry.name_field;
        ASSERT_LT(next_line, later.size()) << what << " " << entry.name_field << " not listed";
        EXPECT_EQ(later[next_line].rfind(entry.name_field, 0), 0u) << what;
        ++next_line;
      }
      EXPECT_EQ(next_line, later.size()) << what << ": a line of an entry not written";
      for (const auto& [name, bytes] : serial.files) {
        const auto found = parallel.files.find(name);
        ASSERT_NE(found, parallel.files.end()) << what << " " << name;
        EXPECT_TRUE(found->second == bytes) << what << " " << name;
      }
    }
  }
}

// A disk that fills up fails every entry being copied at that moment, not
// only the first: whichever entry fails first in directory order is told
// and keeps what was written of it, as without -j; every entry before it is
// whole and listed, and of those after it each is whole and listed, or gone.
TEST_F(Jobs, AFullDiskLeavesNoEntryHalfWrittenAfterTheFailure) {
  if (windows_target())
    GTEST_SKIP() << "the full disk is a library preloaded into a native program";
  std::vector<StoredFile> files;
  for (int i = 0; i < 24; ++i) {
    files.push_back({numbered("E", 10 + i), "", data_of(static_cast<char>('a' + i), 600000)});
  }
  RunOptions full_disk;
  full_disk.environment = {{"LD_PRELOAD", PAREX_FAULT_LIBRARY},
                           {"PAREX_FAULT_WRITE_BUDGET", "7000000"},
                           {"ASAN_OPTIONS", settings().asan_options + ":verify_asan_link_order=0"}};
  // Over files of mode 0200, which each replacing file takes on: one that
  // fails must still be removed by a user who may not read it (as root the
  // run is someone else's, root reading whatever it likes).
  RunOptions over_write_only = full_disk;
  if (::geteuid() == 0) {
    over_write_only.user.emplace();
    ASSERT_TRUE(find_unprivileged_user(&*over_write_only.user));
  }
  struct Case {
    const char* jobs;
    const RunOptions* options;
  };
  for (const Case& c :
       {Case{"-j2", &full_disk}, Case{"-j8", &full_disk}, Case{"-j8", &over_write_only}}) {
    const char* jobs = c.jobs;
    const bool write_only = c.options == &over_write_only;
    SCOPED_TRACE(write_only ? "over write-only files" : "into an empty folder");
    EXPECT_TRUE(fresh_scratch());
    put("F.PAR", make_archive(files));
    if (write_only) {
      const User runner = c.options->user.value_or(User{::geteuid(), ::getegid()});
      for (const StoredFile& file : files) {
        put(file.name_field, "older");
        ASSERT_EQ(::chown(path(file.name_field).c_str(), runner.uid, runner.gid), 0);
        fs::permissions(path(file.name_field), fs::perms(0200));
      }
      ASSERT_EQ(::chown(work_.c_str(), runner.uid, runner.gid), 0);
      fs::permissions(root_, fs::perms(0755));
    }
    const Outcome outcome = run({jobs, "F.PAR"}, *c.options);
    EXPECT_EQ(outcome.status, 2) << jobs << outcome.err;
    // The message on a pipe names no entry: the failing one is the first
    // that is not whole.
    std::size_t failing = 0;
    while (failing < files.size() && get(files[failing].name_field) == files[failing].data) {
      ++failing;
    }
    ASSERT_LT(failing, files.size()) << jobs;
    const std::vector<std::string> lines = lines_of(outcome.out);
    std::size_t line = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
      const std::string& name = files[k].name_field;
      const bool exists = fs::exists(work_ / name);
      const bool listed = line < lines.size() && lines[line].rfind(name, 0) == 0;
      if (listed) ++line;
      if (k == failing) {
        EXPECT_TRUE(listed && exists) << jobs << " " << name;
        continue;
      }
      // Gone, or never started (a file that was there keeps its bytes).
      if (!exists || (write_only && get(name) == "older")) {
        EXPECT_FALSE(listed) << jobs << " " << name;
        continue;
      }
      EXPECT_TRUE(listed) << jobs << " " << name << " is written but not listed";
      EXPECT_TRUE(get(name) == files[k].data) << jobs << " " << name << " is half-written";
    }
    EXPECT_EQ(line, lines.size()) << jobs << ": a line out of order in " << outcome.out;
  }
}

// Under a file-size limit every big entry fails, the ones that other
// workers were copying too: only the first keeps its part, as without -j;
// the others are removed, never left cut at the limit.
TEST_F(Jobs, EntriesThatFailAfterTheFirstAreRemoved) {
  std::vector<StoredFile> files;
  for (int i = 0; i < 4; ++i) files.push_back({numbered("A", i), "", data_of('a', 1 << 20)});
  for (int i = 0; i < 3; ++i) files.push_back({numbered("BIG", i), "", data_of('b', 3 << 20)});
  for (int i = 0; i < 4; ++i) files.push_back({numbered("C", i), "", data_of('c', 1 << 20)});
  const std::map<std::string, std::string> archives{{"L.PAR", make_archive(files)}};
  const RunOptions limited{.file_size_limit = 2 << 20};
  const Unpacked serial = unpack(archives, {}, {"L.PAR"}, limited);
  ASSERT_EQ(serial.outcome.status, 2) << serial.outcome.err;
  for (const char* jobs : {"-j4", "-j8"}) {
    const Unpacked parallel = unpack(archives, {}, {jobs, "L.PAR"}, limited);
    EXPECT_EQ(parallel.outcome.status, 2) << jobs;
    EXPECT_EQ(parallel.outcome.err, serial.outcome.err) << jobs;
    EXPECT_EQ(parallel.outcome.out.substr(0, serial.outcome.out.size()), serial.outcome.out)
        << jobs;
    // BIG0 as the one-thread run leaves it, the two after it nowhere.
    EXPECT_TRUE(parallel.files.at("BIG0") == serial.files.at("BIG0")) << jobs;
    EXPECT_EQ(parallel.files.count("BIG1") + parallel.files.count("BIG2"), 0u) << jobs;
    for (const StoredFile& file : files) {
      const auto found = parallel.files.find(file.name_field);
      if (file.name_field.rfind("C", 0) == 0 && found != parallel.files.end()) {
        EXPECT_TRUE(found->second == file.data) << jobs << " " << file.name_field;
      }
    }
  }
}

// An entry that replaces its namesake's file starts only once nothing
// before it can fail: here the entry between them fails, and the first
// A.DAT must stay as the one-thread run leaves it.
TEST_F(Jobs, ANamesakeAfterTheFailureLeavesTheEarlierFileAsWritten) {
  const std::map<std::string, std::string> archives{
      {"T.PAR", make_archive({{"A", ".DAT", data_of('a', 1 << 20)},
                              {"B", ".DAT", data_of('b', 20 << 20)},
                              {"A", ".DAT", data_of('c', 20 << 20)}})}};
  const RunOptions limited{.file_size_limit = 10 << 20};
  const Unpacked serial = unpack(archives, {}, {"-d", "OUT", "T.PAR"}, limited);
  ASSERT_EQ(serial.outcome.status, 2) << serial.outcome.err;
  for (const char* jobs : {"-j3", "-j8"}) {
    const Unpacked parallel = unpack(archives, {}, {jobs, "-d", "OUT", "T.PAR"}, limited);
    EXPECT_EQ(parallel.outcome.status, 2) << jobs;
    EXPECT_EQ(parallel.outcome.out, serial.outcome.out) << jobs;
    EXPECT_EQ(parallel.outcome.err, serial.outcome.err) << jobs;
    EXPECT_TRUE(parallel.files == serial.files) << jobs;
  }
}

TEST_F(Jobs, SmallStackUnpacksLikeOneThread) {
  const std::map<std::string, std::string> archives{{"M.PAR", make_archive(repeated_names())}};
  const Unpacked serial = unpack(archives, {}, {"M.PAR"});
  const Unpacked parallel = unpack(archives, {}, {"-j4", "M.PAR"}, {.stack_limit = 64 * 1024});
  EXPECT_EQ(parallel.outcome.status, 0) << parallel.outcome.err;
  EXPECT_EQ(parallel.outcome.out, serial.outcome.out);
  EXPECT_TRUE(parallel.files == serial.files);
}

TEST_F(Jobs, CountMustBeOneTo256) {
  put("M.PAR", make_archive({{"ONE", "", "1"}}));
  for (const Args& bad : {Args{"-j0", "M.PAR"}, Args{"-j257", "M.PAR"}, Args{"-jx", "M.PAR"},
                          Args{"--jobs=", "M.PAR"}, Args{"--jobs=4x", "M.PAR"},
                          Args{"-j", "0", "M.PAR"}, Args{"M.PAR", "--jobs", "999"}}) {
    const Outcome outcome = run(bad);
    EXPECT_EQ(outcome.status, 1) << where(bad);
    EXPECT_NE(outcome.err.find("takes a count from 1 to 256"), std::string::npos) << where(bad);
    EXPECT_EQ(listing(), std::vector<std::string>{"M.PAR"}) << where(bad);
  }
}

TEST_F(Jobs, CountIsTheNextArgumentWhenThatIsDigitsAlone) {
  put("M.PAR", make_archive({{"ONE", "", "1"}}));
  put("4", make_archive({{"FOUR", "", "4"}}));
  struct Case {
    Args args;
    std::vector<std::string> files;  // what the folder holds afterwards
  };
  const Case cases[] = {
      {{"-j", "4", "M.PAR"}, {"4", "M.PAR", "ONE"}},
      {{"M.PAR", "--jobs", "3"}, {"4", "M.PAR", "ONE"}},
      {{"-j", "M.PAR"}, {"4", "M.PAR", "ONE"}},
      {{"M.PAR", "-qj"}, {"4", "M.PAR", "ONE"}},
      // A path that is not digits alone stays an archive.
      {{"-j", "./4"}, {"4", "FOUR", "M.PAR"}},
      {{"-j2", "4"}, {"4", "FOUR", "M.PAR"}},
  };
  for (const Case& c : cases) {
    for (const char* made : {"ONE", "FOUR"}) fs::remove(work_ / made);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 0) << where(c.args) << outcome.err;
    EXPECT_EQ(listing(), c.files) << where(c.args);
  }
  // "-j 4" with no other operand: the 4 is the count, so no archive is named.
  const Outcome usage = run({"-j", "4"});
  EXPECT_EQ(usage.status, 1);
  EXPECT_NE(usage.err.find("Usage"), std::string::npos) << usage.err;
}

}  // namespace

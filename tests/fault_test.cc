// Fault tests: the program run on a disk that fills up, a close that fails,
// folders and files it may not write and an archive it may not read. Each
// case checks the status and message, how far the listing got, and that
// nothing was lost: every file in the folder afterwards, byte for byte,
// including the archive and the files of entries written before the fault.
//
// Directories, FIFOs and symbolic links to directories in an entry's place,
// and archive paths that are a directory or a FIFO, are covered in
// e2e_test.cc (RefusedNamesEndTheRun, ArchiveThatCannotBeOpened).
//
// Settings, from the environment:
//   PAREX_COMMAND  the program to run (required)
// The fault injection library (fault_inject.cc) that the cases needing it
// preload comes from the same build, as PAREX_FAULT_LIBRARY.
// With PAREX_COMMAND_PREFIX set (an emulator) the tests are skipped: the
// faults are made with the system's own permissions and preloading.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "e2e_harness.h"

namespace {

namespace fs = std::filesystem;
using parex::builder::make_archive;
using parex::builder::read_file;
using parex::builder::write_file;
using parex::e2e::kCannotOpen;
using parex::e2e::kWriteFailed;
using parex::e2e::names_in;
using parex::e2e::Outcome;

const std::string kArchiveName = "FAULT.PAR";
const std::string kFirst(16, 'f');

// Larger than one 64 KiB copy block, so a fault can strike mid-copy.
std::string second_data() {
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  return bytes;
}

const std::string kSecond = second_data();
const std::string kArchive =
    make_archive({{"FIRST", "", kFirst}, {"SECOND", "", kSecond}, {"THIRD", "", "never"}});
const std::string kListing[] = {
    "FIRST          start=    1000 size=      10\n",
    "SECOND         start=    1010 size=   30d40\n",
    "THIRD          start=   31d50 size=       5\n",
};

// How the program is run for one case.
struct Conditions {
  long write_budget = -1;     // bytes that writes may store in all, or -1 for no limit
  long failing_close = 0;     // which close of a written file fails, or 0 for none
  bool unprivileged = false;  // as a user without root's power to write anything
};

// The user that unprivileged runs become when the tests run as root.
bool find_unprivileged_user(uid_t* uid, gid_t* gid) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return false;
  *uid = nobody->pw_uid;
  *gid = nobody->pw_gid;
  return true;
}

class Fault : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* prefix = std::getenv("PAREX_COMMAND_PREFIX");
    if (prefix && *prefix) GTEST_SKIP() << "faults are made natively only";
    const char* command = std::getenv("PAREX_COMMAND");
    ASSERT_TRUE(command && *command) << "PAREX_COMMAND is not set";
    command_ = fs::absolute(command).string();
    ASSERT_TRUE(parex::e2e::make_scratch_folder("parex-fault", &root_, &work_));
  }

  void TearDown() override { parex::e2e::remove_scratch_folder(root_, work_); }

  // Checks that the work folder holds exactly `want`, byte for byte.
  void expect_files(const std::map<std::string, std::string>& want) const {
    std::vector<std::string> want_names;
    for (const auto& [name, bytes] : want) want_names.push_back(name);
    EXPECT_EQ(names_in(work_), want_names);
    for (const auto& [name, bytes] : want) {
      std::string got;
      if (!read_file((work_ / name).string(), &got)) continue;
      EXPECT_TRUE(got == bytes) << name << " holds " << got.size() << " bytes, not the "
                                << bytes.size() << " expected";
    }
  }

  Outcome run(const Conditions& how) {
    uid_t uid = 0;
    gid_t gid = 0;
    const bool drop_root = how.unprivileged && ::geteuid() == 0;
    if (drop_root && !find_unprivileged_user(&uid, &gid)) {
      ADD_FAILURE() << "no user 'nobody' to run as";
      return {};
    }
    // Opened here, so an unprivileged child needs no access to the folders
    // on the program's path.
    const int program = ::open(command_.c_str(), O_RDONLY | O_CLOEXEC);
    if (program < 0) {
      ADD_FAILURE() << "cannot open " << command_;
      return {};
    }
    const std::string out_path = (root_ / "stdout").string();
    const std::string err_path = (root_ / "stderr").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      if (::chdir(work_.c_str()) != 0) ::_exit(126);
      set_faults(how);
      if (drop_root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
        ::_exit(126);
      const std::string name = "parex";
      char* const argv[] = {const_cast<char*>(name.c_str()),
                            const_cast<char*>(kArchiveName.c_str()), nullptr};
      ::fexecve(program, argv, environ);
      ::_exit(127);
    }
    ::close(program);
    Outcome outcome;
    int wait_status = 0;
    if (pid < 0 || ::waitpid(pid, &wait_status, 0) != pid) {
      ADD_FAILURE() << "cannot run " << command_;
      return outcome;
    }
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    read_file(out_path, &outcome.out);
    read_file(err_path, &outcome.err);
    return outcome;
  }

  std::string command_;
  fs::path root_;
  fs::path work_;

 private:
  // In the child: preloads the injection library when the case needs it.
  static void set_faults(const Conditions& how) {
    if (how.write_budget < 0 && how.failing_close == 0) return;
    ::setenv("LD_PRELOAD", PAREX_FAULT_LIBRARY, 1);
    if (how.write_budget >= 0) {
      ::setenv("PAREX_FAULT_WRITE_BUDGET", std::to_string(how.write_budget).c_str(), 1);
    }
    if (how.failing_close > 0) {
      ::setenv("PAREX_FAULT_CLOSE", std::to_string(how.failing_close).c_str(), 1);
    }
    // A sanitized program then finds its runtime after the preloaded library.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  }
};

// Lays out the work folder before a case's run; the archive is already there.
using Prepare = void (*)(const fs::path& work);

void nothing_to_prepare(const fs::path&) {}

struct Case {
  const char* what;
  Prepare prepare;
  Conditions how;
  int status;
  const std::string* message;
  std::size_t lines;  // listing lines printed: the last belongs to the entry that failed
  std::map<std::string, std::string> left;  // every file afterwards, but the archive
};

TEST_F(Fault, NothingIsLost) {
  const Case cases[] = {
      {"disk fills up mid-copy",
       nothing_to_prepare,
       {.write_budget = 16 + 100000},
       2,
       &kWriteFailed,
       2,
       {{"FIRST", kFirst}, {"SECOND", kSecond.substr(0, 100000)}}},
      {"disk full before the entry's first byte",
       nothing_to_prepare,
       {.write_budget = 16},
       2,
       &kWriteFailed,
       2,
       {{"FIRST", kFirst}, {"SECOND", ""}}},
      {"only the close fails",
       nothing_to_prepare,
       {.failing_close = 2},
       2,
       &kWriteFailed,
       2,
       {{"FIRST", kFirst}, {"SECOND", kSecond}}},
      {"current folder not writable",
       [](const fs::path& work) {
         // An existing file may still be replaced; no new one can be made.
         ASSERT_TRUE(write_file((work / "FIRST").string(), "an older first file"));
         fs::permissions(work / "FIRST", fs::perms(0666));
         fs::permissions(work, fs::perms(0555));
       },
       {.unprivileged = true},
       1,
       &kCannotOpen,
       2,
       {{"FIRST", kFirst}}},
      {"read-only file of the entry's name",
       [](const fs::path& work) {
         ASSERT_TRUE(write_file((work / "SECOND").string(), "keep me"));
         fs::permissions(work / "SECOND", fs::perms(0444));
       },
       {.unprivileged = true},
       1,
       &kCannotOpen,
       2,
       {{"FIRST", kFirst}, {"SECOND", "keep me"}}},
      {"unreadable archive",
       [](const fs::path& work) { fs::permissions(work / kArchiveName, fs::perms::none); },
       {.unprivileged = true},
       1,
       &kCannotOpen,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(work_)) fs::remove(entry.path());
    // Open to anyone, so an unprivileged run meets only the fault itself.
    fs::permissions(work_, fs::perms(0777));
    ASSERT_TRUE(write_file((work_ / kArchiveName).string(), kArchive));
    fs::permissions(work_ / kArchiveName, fs::perms(0644));
    c.prepare(work_);
    const Outcome outcome = run(c.how);
    fs::permissions(work_, fs::perms(0777));
    fs::permissions(work_ / kArchiveName, fs::perms(0644));

    std::string listing;
    for (std::size_t i = 0; i < c.lines; ++i) listing += kListing[i];
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, listing);
    EXPECT_EQ(outcome.err, *c.message);
    std::map<std::string, std::string> left = c.left;
    left[kArchiveName] = kArchive;
    expect_files(left);
  }
  // Nothing was made outside the work folder.
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"stderr", "stdout", "work"}));
}

}  // namespace

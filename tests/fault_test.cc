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
// The program comes from PAREX_COMMAND (e2e_settings.h); the fault
// injection library (fault_inject.cc) that the cases needing it preload
// comes from the same build, as PAREX_FAULT_LIBRARY. With
// PAREX_COMMAND_PREFIX set (an emulator) the tests are skipped: the faults
// are made with the system's own permissions and preloading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

namespace fs = std::filesystem;
using parex::builder::make_archive;
using parex::builder::write_file;
using parex::e2e::kCannotOpen;
using parex::e2e::kWriteFailed;
using parex::e2e::names_in;
using parex::e2e::Outcome;
using parex::e2e::settings;

const std::string kArchiveName = "FAULT.PAR";
const std::string kFirst(16, 'f');
const std::string kNoMessage;

// Larger than one copy block (1 MiB), so a fault can strike mid-copy.
std::string second_data() {
  std::string bytes(1200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  return bytes;
}

const std::string kSecond = second_data();
const std::string kArchive =
    make_archive({{"FIRST", "", kFirst}, {"SECOND", "", kSecond}, {"THIRD", "", "never"}});
const std::string kListing[] = {
    "FIRST          start=    1000 size=      10\n",
    "SECOND         start=    1010 size=  124f80\n",
    "THIRD          start=  125f90 size=       5\n",
};

// How the program is run for one case.
struct Conditions {
  long write_budget = -1;     // bytes that writes may store in all, or -1 for no limit
  long failing_close = 0;     // which close of a written file fails, or 0 for none
  bool unprivileged = false;  // as a user without root's power to write anything
};

// The settings that make the injection library, preloaded, cause the faults
// of `how`; none when the case needs no injected fault.
std::vector<std::pair<std::string, std::string>> fault_environment(const Conditions& how) {
  if (how.write_budget < 0 && how.failing_close == 0) return {};
  // A sanitized program then finds its runtime after the preloaded library.
  std::vector<std::pair<std::string, std::string>> environment = {
      {"LD_PRELOAD", PAREX_FAULT_LIBRARY},
      {"ASAN_OPTIONS", settings().asan_options + ":verify_asan_link_order=0"}};
  if (how.write_budget >= 0) {
    environment.emplace_back("PAREX_FAULT_WRITE_BUDGET", std::to_string(how.write_budget));
  }
  if (how.failing_close > 0) {
    environment.emplace_back("PAREX_FAULT_CLOSE", std::to_string(how.failing_close));
  }
  return environment;
}

class Fault : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(settings().command.empty()) << "PAREX_COMMAND is not set"; }

  void TearDown() override { parex::e2e::remove_scratch_folder(root_, work_); }

  // Replaces the scratch folder with a new one that holds the archive only,
  // its folders open to anyone, so an unprivileged run meets only the fault
  // itself.
  bool fresh_scratch() {
    if (!parex::e2e::renew_scratch_folder("parex-fault", &root_, &work_)) return false;
    fs::permissions(work_, fs::perms(0777));
    if (!write_file((work_ / kArchiveName).string(), kArchive)) return false;
    fs::permissions(work_ / kArchiveName, fs::perms(0644));
    return true;
  }

  Outcome run(const Conditions& how) {
    parex::e2e::Process process{.file = settings().command,
                                .argv = {"parex", kArchiveName},
                                .folder = work_,
                                .capture = root_,
                                .environment = fault_environment(how)};
    if (how.unprivileged && ::geteuid() == 0) {
      process.user.emplace();
      if (!parex::e2e::find_unprivileged_user(&*process.user)) {
        ADD_FAILURE() << "no user 'nobody' to run as";
        return {};
      }
    }
    return parex::e2e::run_process(process);
  }

  fs::path root_;
  fs::path work_;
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
         // An existing file may still be written where it stands; no new one
         // can be made.
         ASSERT_TRUE(write_file((work / "FIRST").string(), "an older first file"));
         fs::permissions(work / "FIRST", fs::perms(0666));
         fs::permissions(work, fs::perms(0555));
       },
       {.unprivileged = true},
       1,
       &kCannotOpen,
       2,
       {{"FIRST", kFirst}}},
      {"sticky folder, the file of the entry's name someone else's",
       [](const fs::path& work) {
         // The file may be written but its name not removed: it is written
         // where it stands.
         ASSERT_TRUE(write_file((work / "SECOND").string(), "another user's file"));
         fs::permissions(work / "SECOND", fs::perms(0666));
         fs::permissions(work, fs::perms(01777));
       },
       {.unprivileged = true},
       0,
       &kNoMessage,
       3,
       {{"FIRST", kFirst}, {"SECOND", kSecond}, {"THIRD", "never"}}},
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
    ASSERT_TRUE(fresh_scratch());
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
    parex::e2e::expect_files(work_, left);
    // Nothing was made outside the work folder.
    EXPECT_EQ(names_in(root_), (std::vector<std::string>{"stderr", "stdout", "work"}));
  }
}

// Listing names that are all ASCII opens no code page 932 converter: as
// JSON, whose "name" is the decoded name, and on a UTF-8 terminal, which
// decodes names before it masks them. With the converter's opening made
// fatal, each run ends as it does without the fault, listing the same; a
// name of two-byte characters needs the converter, and the same run of it
// is ended, which shows that the fault is in place.
TEST_F(Fault, AsciiListingsOpenNoConverter) {
  const std::string ascii = make_archive({{"README", ".TXT", "r"}, {"DATA", ".BIN", "d"}});
  const std::string two_byte = make_archive({{"\x83\x5C", ".TXT", "s"}});
  struct Case {
    const char* what;
    const std::string* archive;
    std::vector<std::string> options;
    bool terminal;
    bool opens_converter;
  };
  const Case cases[] = {
      {"--json -l", &ascii, {"--json", "-l"}, false, false},
      {"-l on a UTF-8 terminal", &ascii, {"-l"}, true, false},
      {"--json -l of a two-byte name", &two_byte, {"--json", "-l"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fresh_scratch());
    ASSERT_TRUE(write_file((work_ / kArchiveName).string(), *c.archive));
    parex::e2e::Process process{.file = settings().command,
                                .argv = {"parex"},
                                .folder = work_,
                                .capture = root_,
                                .terminal = c.terminal,
                                .environment = {{"LC_ALL", "C.UTF-8"}}};
    process.argv.insert(process.argv.end(), c.options.begin(), c.options.end());
    process.argv.push_back(kArchiveName);
    const Outcome plain = parex::e2e::run_process(process);
    process.environment.insert(
        process.environment.end(),
        {{"LD_PRELOAD", PAREX_FAULT_LIBRARY},
         {"ASAN_OPTIONS", settings().asan_options + ":verify_asan_link_order=0"},
         {"PAREX_FAULT_NO_CONVERTER", "1"}});
    const Outcome guarded = parex::e2e::run_process(process);
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.out, "");
    if (c.opens_converter) {
      EXPECT_EQ(guarded.status, -1) << "the fault did not end the run";
    } else {
      EXPECT_EQ(guarded.status, 0);
      EXPECT_EQ(guarded.out, plain.out);
      EXPECT_EQ(guarded.err, plain.err);
    }
  }
}

}  // namespace

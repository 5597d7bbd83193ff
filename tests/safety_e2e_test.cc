// End-to-end tests of what unpacking never does, whatever stands in the
// folder or comes as the archive: follow a link, write through another name
// of a file, let a file take a standard stream, write garbage, reach a file
// through another file's short alias. Each case has a scratch folder of its
// own, and parex meets non-archives only under a file-size limit.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"

namespace {

using namespace parex::e2e;

// Largest file parex may write where a wrong build would fill the disk.
constexpr rlim_t kFileSizeLimit = 1 << 20;

// Row: a symbolic link under an entry's name, wherever it leads, is refused
// like a FIFO, and what it leads to keeps its bytes. Under Wine, a link of
// the host's file system is no reparse point to the Windows build: Wine
// follows it inside its own file calls, so the case cannot be made there.
TEST_F(E2E, LinksUnderAnEntrysNameAreRefused) {
  if (windows_target()) GTEST_SKIP() << "Wine shows a host link as the file it leads to";
  struct Case {
    const char* what;
    fs::path target;  // what the link leads to
  };
  const Case cases[] = {
      {"a file outside", root_ / "victim"},
      {"a folder", root_},
      {"nothing", root_ / "missing"},
      {"the archive", work_ / "L.PAR"},
  };
  const std::string archive = make_archive({{"A", ".TXT", "through the link"}});
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("L.PAR", archive);
    put("../victim", "victim's bytes");
    fs::create_symlink(c.target, work_ / "A.TXT");
    const Outcome outcome = run({"L.PAR"});
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.out, text(listing_line("A.TXT", 0x1000, 16))) << c.what;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << c.what;
    EXPECT_EQ(get("../victim"), "victim's bytes") << c.what;
    EXPECT_EQ(get("L.PAR"), archive) << c.what;
    EXPECT_FALSE(fs::exists(root_ / "missing")) << c.what;
    EXPECT_TRUE(fs::is_symlink(work_ / "A.TXT")) << c.what;
  }
}

// True if the file at `host_path` is the one that `held`, a descriptor
// opened on it before the run, holds: a file that is held open keeps its
// inode number, so a new file cannot take it.
bool still_the_file(int held, const std::string& host_path) {
  struct stat before {};
  struct stat now {};
  return ::fstat(held, &before) == 0 && ::stat(host_path.c_str(), &now) == 0 &&
         before.st_dev == now.st_dev && before.st_ino == now.st_ino;
}

// Rows: a hard link to a file outside, and two names of one file that the
// archive both holds. Each name gets a new file; the other names keep their
// bytes. A file of one name is replaced too natively, where no check of its
// names holds; on Windows, where an open file keeps its names, it is written
// in place.
TEST_F(E2E, FileWithOtherNamesIsReplacedNotWrittenThrough) {
  put("../victim", "victim's bytes");
  fs::create_hard_link(root_ / "victim", path("A.TXT"));
  put("ONE.TXT", "a file of one name, longer than its entry");
  const std::string archive = make_archive({{"A", ".TXT", "entry A, 16 byte"},
                                            {"ONE", ".TXT", "entry 1, 16 byte"},
                                            {"B", ".TXT", "entry B, 16 byte"},
                                            {"C", ".TXT", "entry C, 16 byte"}});
  put("B.TXT", "shared");
  fs::create_hard_link(path("B.TXT"), path("C.TXT"));
  put("H.PAR", archive);
  const auto inode_of = [&](const char* name) {
    struct stat info {};
    EXPECT_EQ(::stat(path(name).c_str(), &info), 0) << name;
    return info.st_ino;
  };
  const int one = ::open(path("ONE.TXT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(one, 0);
  const Outcome outcome = run({"H.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(get("../victim"), "victim's bytes");
  EXPECT_EQ(get("A.TXT"), "entry A, 16 byte");
  EXPECT_EQ(get("ONE.TXT"), "entry 1, 16 byte");
  EXPECT_EQ(get("B.TXT"), "entry B, 16 byte");
  EXPECT_EQ(get("C.TXT"), "entry C, 16 byte");
  const PerTarget<bool> in_place{.native = false, .windows = true};
  EXPECT_EQ(still_the_file(one, path("ONE.TXT")), on_target(in_place));
  ::close(one);
  EXPECT_NE(inode_of("A.TXT"), inode_of("../victim"));
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    EXPECT_EQ(fs::hard_link_count(path(name)), 1u) << name;
  }
  EXPECT_EQ(get("H.PAR"), archive);
}

// Row: while parex runs, the entry's name keeps changing between a regular
// file and a link to a FIFO that has a reader. However the swaps fall
// between parex's check and its open, the FIFO is never opened for writing:
// once a writer has come and gone, its reader is told of the hang-up. The
// loop is bounded by a number of runs.
TEST_F(E2E, SwapsToALinkNeverReachAFifo) {
  if (windows_target()) GTEST_SKIP() << "Wine shows a host link as the file it leads to";
  const fs::path fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  put("S.PAR", make_archive({{"S", ".TXT", "must not reach the fifo"}}));
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path name = work_ / "S.TXT";
    const fs::path file = work_ / "S.file";
    const fs::path link = work_ / "S.link";
    for (bool to_link = true; !stop; to_link = !to_link) {
      std::error_code ignored;
      if (to_link) {
        fs::create_symlink(fifo, link, ignored);
        fs::rename(link, name, ignored);
      } else {
        write_file(file.string(), "plain");
        fs::rename(file, name, ignored);
      }
    }
  });
  for (int i = 0; i < 300; ++i) {
    const Outcome outcome = run({"S.PAR"}, {.file_size_limit = kFileSizeLimit});
    EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status;
  }
  stop = true;
  swapper.join();
  pollfd ready{reader, POLLIN, 0};
  ASSERT_GE(::poll(&ready, 1, 0), 0);
  EXPECT_EQ(ready.revents, 0) << "the FIFO was opened for writing";
  ::close(reader);
}

// What a racer did: its rounds, how many of them put a new link of the
// victim under the entry's name, and how many put a file of its own there.
struct RaceCounts {
  long rounds = 0;
  long linked = 0;
  long replaced = 0;
};

// A racer at work in one folder until it is stopped.
struct Race {
  fs::path folder;
  std::atomic<bool> stop{false};
  std::thread thread;
  RaceCounts counts;
};

// In `folder`, swaps `name` over and over between a new hard link of
// `victim` (link it as "h", rename "h" over the name) and a file of its own
// (write "r", rename "r" over the name). Natively a thread of the test;
// under Wine the Windows program name_racer.cc, in its own process, since
// Wine keeps the rules of sharing between its own processes only. Returns
// once the racer is at work, or false if it did not start.
bool start_race(Race* race, const fs::path& folder, const std::string& victim,
                const std::string& name, const fs::path& capture) {
  race->folder = folder;
  if (!windows_target()) {
    race->thread = std::thread([race, folder, victim, name] {
      const std::string link = (folder / "h").string();
      const std::string own = (folder / "r").string();
      const std::string target = (folder / name).string();
      const std::string victim_path = (folder / victim).string();
      while (!race->stop) {
        ++race->counts.rounds;
        if (::link(victim_path.c_str(), link.c_str()) == 0 &&
            ::rename(link.c_str(), target.c_str()) == 0) {
          ++race->counts.linked;
        }
        ::unlink(link.c_str());
        // Plain calls: the faster the racer, the more swaps each run meets.
        const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, "racer's", 7) == 7;
        if (fd >= 0) ::close(fd);
        if (written && ::rename(own.c_str(), target.c_str()) == 0) ++race->counts.replaced;
      }
    });
    return true;
  }
  fs::create_directories(capture);
  Process process{.folder = folder, .capture = capture, .fixed_address_layout = true};
  process.argv = settings().command_prefix;
  process.argv.insert(process.argv.end(), {settings().name_racer, victim, name, "25"});
  process.file = process.argv.front();
  race->thread = std::thread([race, process] {
    const Outcome outcome = run_process(process);
    std::istringstream counts(outcome.out);
    counts >> race->counts.rounds >> race->counts.linked >> race->counts.replaced;
  });
  // Wine takes a moment to start a program.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(folder / "RACING")) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Stops the racer and returns what it did.
RaceCounts end_race(Race* race) {
  race->stop = true;
  if (windows_target()) write_file((race->folder / "STOP").string(), "");
  if (race->thread.joinable()) race->thread.join();
  return race->counts;
}

// Row: in the folder that parex unpacks into, a racer keeps swapping the
// entry's name between a new link of a file outside and a file of its own.
// However the swaps fall between parex's open, its checks and its writes,
// the file outside never gets the entry's bytes: natively an existing file
// is never written where it stands but replaced by a file created
// exclusively, and on Windows a file that parex holds open keeps its names,
// so what it found of them stays true. Into the current folder and into a
// -d folder; bounded by a number of runs and by time.
TEST_F(E2E, RacedNameNeverLeadsAnEntryIntoAnotherFile) {
  if (windows_target() && settings().name_racer.empty()) {
    if (settings().require_windows_tests) FAIL() << "PAREX_NAME_RACER is not set";
    GTEST_SKIP() << "no Windows racer was built (PAREX_NAME_RACER)";
  }
  const std::string victim = "victim's bytes";
  const std::string archive = make_archive({{"T", ".TXT", "the entry's bytes"}});
  struct Case {
    Args args;
    const char* folder;  // where parex unpacks, in the work folder
    const char* victim;  // the file outside, from there
  };
  const Case cases[] = {
      {{"R.PAR"}, ".", "../victim"},
      {{"-d", "OUT", "R.PAR"}, "OUT", "../../victim"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(where(c.args));
    ASSERT_TRUE(fresh_scratch());
    put("R.PAR", archive);
    put("../victim", victim);
    fs::create_directories(work_ / c.folder);
    Race race;
    const bool started = start_race(&race, work_ / c.folder, c.victim, "T.TXT", root_ / "racer");
    if (!started) end_race(&race);  // a racer that starts late sees STOP at once
    ASSERT_TRUE(started) << "the racer did not start";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int runs = 0;
    while (runs < 500 && std::chrono::steady_clock::now() < until) {
      ++runs;
      const Outcome outcome = run(c.args);
      EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status;
      if (get("../victim") != victim) {
        ADD_FAILURE() << "the file outside got the entry's bytes in run " << runs;
        break;
      }
    }
    const RaceCounts counts = end_race(&race);
    std::cout << runs << " runs against " << counts.rounds << " rounds of the racer ("
              << counts.linked << " links, " << counts.replaced << " files of its own put in)\n";
    EXPECT_GT(counts.linked, 0) << "the racer never put its link in place";
    EXPECT_GT(counts.replaced, 0) << "the racer never put its file in place";
    EXPECT_EQ(get("../victim"), victim);
  }
}

// The mode bits of a file as the host sees it.
fs::perms mode_of(const std::string& host_path) {
  return fs::symlink_status(host_path).permissions() & fs::perms::mask;
}

// An existing file of an entry's name keeps its access bits, and when parex
// runs as root its owner and group; set-user-ID and set-group-ID do not
// carry over to the archive's bytes. Natively it is a new file: a build
// that wrote in place would keep every bit without trying. On Windows, where
// an open file keeps its names, a file of one name is written in place.
TEST_F(E2E, ReplacedFileKeepsItsAccessBitsAndOwner) {
  struct Case {
    fs::perms before;
    fs::perms after;
    bool native_only;  // Windows knows no such bits
  };
  const Case cases[] = {
      {fs::perms(0600), fs::perms(0600), false}, {fs::perms(0640), fs::perms(0640), false},
      {fs::perms(0755), fs::perms(0755), false}, {fs::perms(0604), fs::perms(0604), false},
      {fs::perms(06755), fs::perms(0755), true},
  };
  User nobody;
  const bool give_away = !windows_target() && ::geteuid() == 0 && find_unprivileged_user(&nobody);
  const PerTarget<bool> in_place{.native = false, .windows = true};
  const std::string entry = "entry M, 16 byte";
  const std::string archive = make_archive({{"M", ".TXT", entry}});
  for (const Case& c : cases) {
    if (c.native_only && windows_target()) continue;
    std::ostringstream mode;
    mode << "mode " << std::oct << static_cast<int>(c.before);
    SCOPED_TRACE(mode.str());
    ASSERT_TRUE(fresh_scratch());
    put("M.PAR", archive);
    put("M.TXT", "older bytes, more of them than the entry has");
    if (give_away) {
      ASSERT_EQ(::chown(path("M.TXT").c_str(), nobody.uid, nobody.gid), 0);
    }
    fs::permissions(path("M.TXT"), c.before);
    struct stat before {};
    ASSERT_EQ(::stat(path("M.TXT").c_str(), &before), 0);
    const int held = ::open(path("M.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const Outcome outcome = run({"M.PAR"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(get("M.TXT"), entry);
    EXPECT_EQ(mode_of(path("M.TXT")), c.after);
    EXPECT_EQ(still_the_file(held, path("M.TXT")), on_target(in_place));
    ::close(held);
    struct stat after {};
    ASSERT_EQ(::stat(path("M.TXT").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
}

// The value of the extended attribute `name` of the file at `host_path`, or
// nothing where it has none.
std::optional<std::string> attribute_of(const std::string& host_path, const char* name) {
  char value[4096];
  const ssize_t length = ::getxattr(host_path.c_str(), name, value, sizeof value);
  if (length < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(length));
}

// Runs a tool of the acl or attr packages with `args` in `folder`; its
// status.
int run_tool(const Args& args, const fs::path& folder, const fs::path& capture) {
  return run_process({.file = args[0], .argv = args, .folder = folder, .capture = capture}).status;
}

// Row: a file of mode 0700 whose ACL gives a named user (nobody) every right
// and its group none (group::---, so the mode's group bits show the mask,
// rwx), with an attribute of its own and a file capability, replaced by
// unpacking an entry of its name, alone and by a worker of -j. The new
// file keeps the ACL and the attribute, and loses the capability, as it
// loses set-user-ID. Where every attribute is refused (the preloaded
// library, as a file system without them would), its group gets the ACL's
// group entry, not the mask, and a terminal is told what was not kept.
// Either way a member of the file's group, who could not write the old
// file, cannot append to the new one; the named user can only where the
// ACL was kept. The harness enters the work folder as root before it
// becomes that member, so only the work folder must let others through.
TEST_F(E2E, ReplacedFileKeepsItsAclAndAttributes) {
  if (windows_target()) GTEST_SKIP() << "Wine keeps no POSIX ACL of its own files";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as a member of the file's group";
  User nobody;
  ASSERT_TRUE(find_unprivileged_user(&nobody));
  // Someone of nobody's group who is not nobody, whom the ACL names.
  const User member{nobody.uid - 1, nobody.gid};
  struct Case {
    Args args;
    bool refused;   // every attribute refused
    bool terminal;  // standard output and error on a terminal
  };
  const Case cases[] = {{{"F.PAR"}, false, true},
                        {{"-j", "2", "F.PAR"}, false, false},
                        {{"F.PAR"}, true, true},
                        {{"-j", "2", "F.PAR"}, true, false}};
  const std::string entry = "entry F, 16 byte";
  // 9 MiB in all, so that -j starts its workers.
  const std::string archive =
      make_archive({{"F", ".TXT", entry}, {"BIG", ".BIN", std::string(9 << 20, 'b')}});
  const std::string capability = "0sAQAAAgAgAAAAAAAAAAAAAAAAAAA=";  // cap_net_raw
  for (const Case& c : cases) {
    SCOPED_TRACE(where(c.args) + (c.refused ? " refused" : ""));
    ASSERT_TRUE(fresh_scratch());
    fs::permissions(root_, fs::perms(0755));
    fs::permissions(work_, fs::perms(0755));
    put("F.PAR", archive);
    put("F.TXT", "older bytes");
    ASSERT_EQ(::chown(path("F.TXT").c_str(), 0, member.gid), 0);
    fs::permissions(path("F.TXT"), fs::perms(0700));
    const int acl =
        run_tool({"setfacl", "-m", "u:" + std::to_string(nobody.uid) + ":rwx,g::---", "F.TXT"},
                 work_, root_);
    ASSERT_NE(acl, 127) << "setfacl is missing (Debian package acl)";
    if (acl != 0) GTEST_SKIP() << "the scratch folder's file system keeps no ACLs";
    const int attribute =
        run_tool({"setfattr", "-n", "user.x", "-v", "kept", "F.TXT"}, work_, root_);
    ASSERT_NE(attribute, 127) << "setfattr is missing (Debian package attr)";
    if (attribute != 0) GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
    ASSERT_EQ(run_tool({"setfattr", "-n", "security.capability", "-v", capability, "F.TXT"}, work_,
                       root_),
              0);
    const std::optional<std::string> list_before =
        attribute_of(path("F.TXT"), "system.posix_acl_access");
    ASSERT_TRUE(list_before.has_value());
    ASSERT_EQ(mode_of(path("F.TXT")), fs::perms(0770));
    RunOptions options{.terminal = c.terminal, .errors_on_terminal = c.terminal};
    if (c.refused) {
      options.environment = {
          {"LD_PRELOAD", PAREX_FAULT_LIBRARY},
          {"PAREX_FAULT_NO_ATTRIBUTES", "1"},
          {"ASAN_OPTIONS", settings().asan_options + ":verify_asan_link_order=0"}};
    }
    const Outcome outcome = run(c.args, options);
    EXPECT_EQ(outcome.status, 0);
    std::string told;
    if (c.refused && c.terminal) {
      told =
          "parex: \"F.TXT\": replaced, but its access list and extended attributes were not "
          "kept: Operation not supported\n";
    }
    if (c.terminal) {
      EXPECT_EQ(outcome.out, listing_line("F.TXT", 0x1000, 0x10) + told +
                                 listing_line("BIG.BIN", 0x1010, 9 << 20));
    } else {
      EXPECT_EQ(outcome.err, "");
    }
    EXPECT_EQ(get("F.TXT"), entry);
    const bool kept = !c.refused;
    EXPECT_EQ(attribute_of(path("F.TXT"), "system.posix_acl_access"),
              kept ? list_before : std::nullopt);
    EXPECT_EQ(attribute_of(path("F.TXT"), "user.x"),
              kept ? std::optional<std::string>("kept") : std::nullopt);
    EXPECT_EQ(attribute_of(path("F.TXT"), "security.capability"), std::nullopt);
    EXPECT_EQ(mode_of(path("F.TXT")), kept ? fs::perms(0770) : fs::perms(0700));
    const auto append_as = [&](const User& user) {
      return run_process({.file = "/bin/sh",
                          .argv = {"sh", "-c", "printf x >> F.TXT"},
                          .folder = work_,
                          .capture = root_,
                          .user = user})
          .status;
    };
    EXPECT_NE(append_as(member), 0);
    EXPECT_EQ(get("F.TXT"), entry);
    EXPECT_EQ(append_as(nobody) == 0, kept);
  }
}

// A file without an ACL, replaced in a folder whose default ACL names a
// user (the current folder, and a -d one): the new file does not keep the
// ACL that the folder hands down, so that user, who could not read the old
// file, cannot read the new one either.
TEST_F(E2E, ReplacedFileTakesNoAclFromItsFolder) {
  if (windows_target()) GTEST_SKIP() << "Wine keeps no POSIX ACL of its own files";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as the user the folder names";
  User nobody;
  ASSERT_TRUE(find_unprivileged_user(&nobody));
  const std::string archive = make_archive({{"F", ".TXT", "entry F, 16 byte"}});
  for (const Args& args : {Args{"F.PAR"}, Args{"-d", "OUT", "F.PAR"}}) {
    SCOPED_TRACE(where(args));
    ASSERT_TRUE(fresh_scratch());
    fs::permissions(root_, fs::perms(0755));
    const std::string folder = args.size() > 1 ? "OUT/" : "";
    fs::create_directories(work_ / folder);
    put("F.PAR", archive);
    put(folder + "F.TXT", "older bytes");
    fs::permissions(path(folder + "F.TXT"), fs::perms(0640));
    const int acl = run_tool({"setfacl", "-d", "-m", "u:" + std::to_string(nobody.uid) + ":rwx",
                              folder.empty() ? "." : folder},
                             work_, root_);
    ASSERT_NE(acl, 127) << "setfacl is missing (Debian package acl)";
    if (acl != 0) GTEST_SKIP() << "the scratch folder's file system keeps no ACLs";
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(get(folder + "F.TXT"), "entry F, 16 byte");
    EXPECT_EQ(attribute_of(path(folder + "F.TXT"), "system.posix_acl_access"), std::nullopt);
    EXPECT_EQ(mode_of(path(folder + "F.TXT")), fs::perms(0640));
    const Outcome read = run_process({.file = "/bin/sh",
                                      .argv = {"sh", "-c", "cat " + folder + "F.TXT"},
                                      .folder = work_,
                                      .capture = root_,
                                      .user = nobody});
    EXPECT_NE(read.status, 0);
    EXPECT_EQ(read.out, "");
  }
}

// Row: standard output redirected into the entry's own file (`parex A.PAR >
// A.TXT`, into a -d folder too). The file holds exactly the entry's bytes:
// the listing went to the old file, whose name parex removed, so it is gone
// with it. Where the folder lets no name be removed, the file cannot be
// replaced and writing it in place would mix the two: the entry is refused
// and the file holds the listing alone.
TEST_F(E2E, StandardOutputNeverSharesAnEntrysFile) {
  const std::string entry = "entry A, 16 byte";
  const std::string archive = make_archive({{"A", ".TXT", entry}, {"B", ".TXT", "b"}});
  for (const Args& args : {Args{"A.PAR"}, Args{"-d", "OUT", "A.PAR"}}) {
    SCOPED_TRACE(where(args));
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", archive);
    const std::string folder = args.size() > 1 ? "OUT/" : "";
    fs::create_directories(work_ / folder);
    const Outcome outcome =
        run(args, {.output_into = OutputInto{folder + "A.TXT", Redirect::kTruncate}});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(get(folder + "A.TXT"), entry);
    EXPECT_EQ(get(folder + "B.TXT"), "b");
  }
  // In a folder that parex may not write; root could, so then another user
  // runs it. The Wine prefix is root's.
  if (windows_target()) return;
  RunOptions unprivileged{.output_into = OutputInto{"A.TXT", Redirect::kTruncate}};
  if (::geteuid() == 0) {
    unprivileged.user.emplace();
    ASSERT_TRUE(find_unprivileged_user(&*unprivileged.user));
  }
  ASSERT_TRUE(fresh_scratch());
  put("A.PAR", archive);
  put("A.TXT", "");
  fs::permissions(path("A.TXT"), fs::perms(0666));
  fs::permissions(root_, fs::perms(0755));
  fs::permissions(work_, fs::perms(0555));
  const Outcome outcome = run({"A.PAR"}, unprivileged);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, text(kCannotOpen));
  EXPECT_EQ(get("A.TXT"), text(listing_line("A.TXT", 0x1000, 0x10)));
  fs::permissions(work_, fs::perms(0755));
}

// Row: standard output and standard error closed. No file takes their
// descriptors, so no message can land in an output file. Natively a
// preloaded library makes writes to every descriptor above 2 fail: a build
// whose output file took descriptor 2 would write it in full, and put its
// message in it.
TEST_F(E2E, ClosedStandardStreamsAreNeverTakenByAFile) {
  const std::string archive = make_archive({{"ONE", "", std::string(64, '1')}});
  put("C.PAR", archive);
  RunOptions closed{.closed_streams = true};
  if (!windows_target()) {
    // A sanitized parex lets the library come before its runtime.
    closed.environment = {{"LD_PRELOAD", PAREX_FAULT_LIBRARY},
                          {"PAREX_FAULT_WRITE_BUDGET", "10"},
                          {"ASAN_OPTIONS", settings().asan_options + ":verify_asan_link_order=0"}};
  }
  // Natively the library lets 10 bytes through, then the write fails;
  // Windows files are handles of their own and need no library.
  struct Expected {
    int status;
    std::string written;
  };
  const PerTarget<Expected> columns{.native = {2, std::string(10, '1')},
                                    .windows = {0, std::string(64, '1')}};
  const Expected& expected = on_target(columns);
  const Outcome outcome = run({"C.PAR"}, closed);
  EXPECT_EQ(outcome.status, expected.status);
  EXPECT_EQ(get("ONE"), expected.written);
  EXPECT_EQ(get("C.PAR"), archive);
}

// Row: standard output closed at start (`parex -O A.PAR >&-`). With -O it
// is the output file, so the first entry with bytes meets the write-failed
// message and status 2, as a Windows build reports a missing output handle;
// an entry without bytes writes nothing and fails nothing. Without -O the
// listing is lost and unpacking goes on.
TEST_F(E2E, ClosedStandardOutputIsAFailedWriteWithToStdout) {
  const std::string archive = make_archive({{"ONE", "", std::string(64, '1')}, {"TWO", "", "2"}});
  const std::string empty = make_archive({{"EMPTY", "", ""}});
  struct Case {
    Args args;
    const std::string& archive;
    int status;
    std::string err;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {{"-O", "A.PAR"}, archive, 2, text(kWriteFailed), {"A.PAR"}},
      {{"-O", "--include=TWO", "A.PAR"}, archive, 2, text(kWriteFailed), {"A.PAR"}},
      {{"-O", "A.PAR"}, empty, 0, "", {"A.PAR"}},
      {{"A.PAR"}, archive, 0, "", {"A.PAR", "ONE", "TWO"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", c.archive);
    const Outcome outcome = run(c.args, {.closed_standard_output = true});
    EXPECT_EQ(outcome.status, c.status) << where(c.args);
    EXPECT_EQ(outcome.err, c.err) << where(c.args);
    EXPECT_EQ(listing(), c.left) << where(c.args);
    EXPECT_EQ(get("A.PAR"), c.archive) << where(c.args);
  }
}

// Row: standard output that is the archive itself, appended to (`>>`) or
// written over from its start (`1<>`), under its own name or a hard link of
// it: refused before anything is written or created, for every way of
// reading an archive, with one line naming it. Standard output on another
// file is no refusal. Wine gives the Windows build a standard output handle
// whose volume it cannot tell (GetFileInformationByHandle fails on it), so
// there the refusal cannot be shown.
TEST_F(E2E, StandardOutputThatIsTheArchiveIsRefused) {
  const std::string archive = make_archive({{"ONE", "", std::string(64, '1')}, {"TWO", "", "2"}});
  put("B.PAR", archive);
  put("OUT.TXT", "before:");
  const Outcome other =
      run({"-O", "B.PAR"}, {.output_into = OutputInto{"OUT.TXT", Redirect::kAppend}});
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.err, "");
  EXPECT_EQ(get("OUT.TXT"), "before:" + std::string(64, '1') + "2");
  if (windows_target()) GTEST_SKIP() << "Wine tells no volume of a standard output handle";

  const std::string refused =
      text("parex: \"B.PAR\": standard output is this archive; nothing is written\n");
  for (const Redirect how : {Redirect::kAppend, Redirect::kReadWrite}) {
    for (const std::string& into : {"B.PAR"s, "LINK.PAR"s}) {
      for (const Args& args : {Args{"-O"}, Args{}, Args{"-d", "OUT"}, Args{"-l"}, Args{"-t"},
                               Args{"--json"}, Args{"-q", "--force"}}) {
        SCOPED_TRACE(where(args) + into + (how == Redirect::kAppend ? " >>" : " 1<>"));
        ASSERT_TRUE(fresh_scratch());
        put("B.PAR", archive);
        std::vector<std::string> left{"B.PAR"};
        if (into == "LINK.PAR") {
          fs::create_hard_link(path("B.PAR"), path("LINK.PAR"));
          left.push_back("LINK.PAR");
        }
        const Outcome outcome = run(with(args, "B.PAR"), {.output_into = OutputInto{into, how}});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, refused);
        EXPECT_EQ(get("B.PAR"), archive);
        EXPECT_EQ(listing(), left);
      }
    }
  }
}

// Row: a 64 KiB stack is enough: the copy block is not on it.
TEST_F(E2E, SmallStackUnpacksLikeAnyOtherRun) {
  if (windows_target()) GTEST_SKIP() << "Wine needs a larger stack of its own";
  const std::string big(200000, 'b');
  const std::string archive = make_archive({{"BIG", "", big}, {"Z", "", "z"}});
  const auto lay_out = [&] {
    put("K.PAR", archive);
    put("BIG", big);
    put("Z", "z");
  };
  const auto files_in_work = [&] {
    std::map<std::string, std::string> files;
    for (const std::string& name : listing()) files[name] = get(name);
    return files;
  };
  // Every way of running: unpacking, checking, to standard output, JSON,
  // patterns, packing.
  const Args cases[] = {
      {"K.PAR"},
      {"-n", "K.PAR"},
      {"-t", "--json", "--include=*", "K.PAR"},
      {"--force", "K.PAR"},
      {"-O", "K.PAR"},
      {"-c", "NEW.PAR", "BIG", "Z", "MISSING"},
      {"-c", "--like=K.PAR", "NEW.PAR"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(args.front() + " " + args.back());
    ASSERT_TRUE(fresh_scratch());
    lay_out();
    const Outcome small = run(args, {.stack_limit = 64 * 1024});
    const std::map<std::string, std::string> left = files_in_work();
    ASSERT_TRUE(fresh_scratch());
    lay_out();
    const Outcome usual = run(args);
    EXPECT_NE(small.status, -1) << "the run did not end by itself";
    EXPECT_EQ(small.status, usual.status);
    EXPECT_EQ(small.out, usual.out);
    EXPECT_EQ(small.err, usual.err);
    expect_files(work_, left);
  }
}

// Rows: a text file, and a block whose 255 records each claim 0x7FFFFFF0
// bytes past its end. Unpacking them would write far more 0xFF than the
// file holds: nothing is listed or created, not even the -d folder. -l and
// -t read them as before; --force unpacks as before (here up to the
// file-size limit).
TEST_F(E2E, GarbageInNothingOut) {
  std::string claims;
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'G');
    claims += make_record(name, "", 0x100 + i * 0x7FFFFFF);
  }
  const std::string notes =
      "These are my notes.\nNothing here is an archive: the first bytes\n"
      "read as a directory of records all the same.\n";
  for (const std::string& garbage : {notes, claims}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"G.PAR"}, {"-d", "OUT", "G.PAR"}, {"-n", "G.PAR"}}) {
      ASSERT_TRUE(fresh_scratch());
      put("G.PAR", garbage);
      const Outcome outcome = run(args, {.file_size_limit = kFileSizeLimit});
      EXPECT_EQ(outcome.status, 1) << args[0];
      EXPECT_EQ(outcome.out, "") << args[0];
      EXPECT_EQ(outcome.err, text(kCannotOpen)) << args[0];
      EXPECT_EQ(listing(), std::vector<std::string>{"G.PAR"}) << args[0];
    }
    ASSERT_TRUE(fresh_scratch());
    put("G.PAR", garbage);
    const Outcome listed = run({"-l", "G.PAR"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out, "");
    const Outcome tested = run({"-t", "G.PAR"});
    EXPECT_EQ(tested.status, 3);
    EXPECT_EQ(tested.out, listed.out);
    EXPECT_EQ(listing(), std::vector<std::string>{"G.PAR"});
    // A file-size limit kills Wine; the text file's entries are whatever
    // its bytes make of them.
    if (windows_target() || garbage == notes) continue;
    const Outcome forced = run({"--force", "G.PAR"}, {.file_size_limit = kFileSizeLimit});
    EXPECT_EQ(forced.status, 2);
    EXPECT_EQ(forced.err, text(kWriteFailed));
    EXPECT_GT(listing().size(), 1u);
  }
}

// The threshold: an archive whose only entry lies wholly past its end, in
// 0x1000 bytes of 0xFF, unpacks when the archive holds 0x1000 bytes or more,
// and is refused when it holds one byte less.
TEST_F(E2E, GarbageThresholdIsTheArchivesOwnLength) {
  std::string block = make_record("AWAY", "", 0x200) + make_record("END", "", 0x300);
  for (const std::size_t length : {0x1001u, 0x1000u, 0xFFFu}) {
    ASSERT_TRUE(fresh_scratch());
    block.resize(length, '\0');
    put("T.PAR", block);
    const Outcome outcome = run({"T.PAR"}, {.file_size_limit = kFileSizeLimit});
    if (length >= 0x1000) {
      EXPECT_EQ(outcome.status, 0) << length;
      // END starts past the end and runs to it: its size reads as negative.
      const auto end_size = static_cast<std::uint32_t>(length - 0x3000);
      EXPECT_EQ(outcome.out,
                text(listing_line("AWAY", 0x2000, 0x1000) + listing_line("END", 0x3000, end_size)))
          << length;
      EXPECT_EQ(get("AWAY"), std::string(0x1000, '\xFF')) << length;
      EXPECT_EQ(get("END"), "") << length;
    } else {
      EXPECT_EQ(outcome.status, 1) << length;
      EXPECT_EQ(outcome.out, "") << length;
      EXPECT_EQ(listing(), std::vector<std::string>{"T.PAR"}) << length;
    }
  }
}

// Row: an archive of 8 KiB whose records 1 to 254 all start at 0, so each
// runs over the whole archive: unpacking would write 254.5 times its length
// (2 MiB here; a 2 GiB one asked for 508 GiB) though no byte lies past its
// end. Refused like garbage, before anything is listed or created; --force
// unpacks it; -t tells it once, about the archive, and --json in the first
// object it lists.
TEST_F(E2E, EntriesThatCopyTheArchiveOverAndOverAreRefused) {
  std::string archive = make_record("E0", "", 0x100);
  for (int i = 1; i <= 254; ++i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'E');
    archive += make_record(name, "", 0);
  }
  archive.resize(0x1000, '\0');
  for (int i = 0; archive.size() < 0x2000; ++i) archive += static_cast<char>('a' + i % 26);
  const std::string finding = text(
      "parex: \"G.PAR\": entries add up to 254.5 times the archive's length;"
      " unpacking would refuse the archive without --force\n");
  const RunOptions limited{.file_size_limit = kFileSizeLimit};
  for (const Args& args : {Args{"G.PAR"}, Args{"-d", "OUT", "G.PAR"}, Args{"-O", "G.PAR"}}) {
    ASSERT_TRUE(fresh_scratch());
    put("G.PAR", archive);
    const Outcome outcome = run(args, limited);
    EXPECT_EQ(outcome.status, 1) << where(args);
    EXPECT_EQ(outcome.out, "") << where(args);
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << where(args);
    EXPECT_EQ(listing(), std::vector<std::string>{"G.PAR"}) << where(args);
  }

  const Outcome listed = run({"-l", "G.PAR"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  const Outcome tested = run({"-t", "G.PAR"});
  EXPECT_EQ(tested.status, 3);
  EXPECT_EQ(tested.out, listed.out);
  EXPECT_EQ(tested.err, finding + text("parex: \"G.PAR\": 255 entries, 1 problem found\n"));
  const Outcome json = run({"-t", "--json", "--include=E25?", "G.PAR"});
  EXPECT_EQ(json.status, 3);
  EXPECT_EQ(json.err, text("parex: \"G.PAR\": 5 of 255 entries, 1 problem found\n"));
  const std::string carried =
      "\"problems\": [\"entries add up to 254.5 times the archive's length;"
      " unpacking would refuse the archive without --force\"]}";
  std::istringstream objects(json.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(objects, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);  // E250 to E254
  EXPECT_TRUE(lines[0].find(carried) != std::string::npos) << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].find("\"problems\": []}") != std::string::npos) << lines[i];
  }
  // No object to carry it: the line all the same.
  const Outcome none = run({"-t", "--json", "--include=NONE", "G.PAR"});
  EXPECT_EQ(none.status, 3);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, finding + text("parex: \"G.PAR\": 0 of 255 entries, 1 problem found\n"
                                     "parex: \"NONE\": no entry matches\n"));
  EXPECT_EQ(listing(), std::vector<std::string>{"G.PAR"});

  const Outcome forced = run({"--force", "G.PAR"}, limited);
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.err, "");
  EXPECT_EQ(listing().size(), 256u);
  EXPECT_EQ(get("E0"), archive.substr(0x1000));
  EXPECT_EQ(get("E1"), archive);
  EXPECT_EQ(get("E254"), archive);
}

// Entries that share bytes pass as long as, together, they write no more
// than the archive holds. SHARE and ALL start inside the 4 KiB of FIRST, an
// empty spacer between them (its successor starts before it). ALL copies
// FIRST's bytes again and 0x10 of the directory: one record more than the
// archive holds, refused.
TEST_F(E2E, EntriesThatShareALittleStillUnpack) {
  std::string data;
  for (int i = 0; data.size() < 0x1000; ++i) data += static_cast<char>('A' + i % 23);
  struct Case {
    std::uint32_t second_field;  // where the second entry starts, in 16-byte units
    bool unpacks;
  };
  // 0x140: 3 KiB each, 2 KiB shared; 0x100: 4 KiB each, all shared, their
  // sum the archive's length; 0xFF: 16 bytes more.
  for (const Case c : {Case{0x140, true}, Case{0x100, true}, Case{0xFF, false}}) {
    SCOPED_TRACE(c.second_field);
    ASSERT_TRUE(fresh_scratch());
    const std::uint32_t spacer = c.second_field == 0x140 ? 0x1C0 : 0x200;
    std::string archive = make_record("FIRST", "", 0x100) + make_record("SPACER", "", spacer) +
                          make_record("SECOND", "", c.second_field);
    archive.resize(0x1000, '\0');
    archive += data;
    put("S.PAR", archive);
    const Outcome outcome = run({"S.PAR"}, {.file_size_limit = kFileSizeLimit});
    if (!c.unpacks) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, text(kCannotOpen));
      EXPECT_EQ(listing(), std::vector<std::string>{"S.PAR"});
      continue;
    }
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const std::size_t first_end = spacer * 16u;
    const std::size_t second_start = c.second_field * 16u;
    EXPECT_EQ(get("FIRST"), archive.substr(0x1000, first_end - 0x1000));
    EXPECT_EQ(get("SPACER"), "");
    EXPECT_EQ(get("SECOND"), archive.substr(second_start));
  }
}

// Row: with both streams in one file, the failing entry's line comes before
// its message, and each stream's bytes are as they were.
TEST_F(E2E, ListingComesBeforeItsMessage) {
  put("M.PAR", make_archive({{"GOOD", "", "good"}, {"A", "/B", "refused"}, {"LAST", "", "x"}}));
  const Outcome outcome = run({"M.PAR"}, {.merged_streams = true});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            text(listing_line("GOOD", 0x1000, 0x10) + listing_line("A/B", 0x1010, 0x10)) +
                text(kCannotOpen));
}

// Row: an entry named as the short (8.3) alias of an existing long-named
// file. On Windows the name reaches that file: it is refused and the file
// keeps its bytes; -n keeps it as existing; -t reports nothing new. Linux
// has no aliases: the name is a file of its own.
TEST_F(E2E, ShortAliasNeverReachesAnotherFile) {
  put("Important Report.txt", "the report");
  put("S.PAR", make_archive({{"IMPO~SY4", ".TXT", "overwrite"}}));
  const Outcome outcome = run({"S.PAR"});
  EXPECT_EQ(get("Important Report.txt"), "the report");
  if (windows_target()) {
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, text(kCannotOpen));
    EXPECT_EQ(listing(), (std::vector<std::string>{"Important Report.txt", "S.PAR"}));
    const Outcome kept = run({"-n", "S.PAR"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, text("parex: \"IMPO~SY4.TXT\": exists; not replaced\n"));
    EXPECT_EQ(get("Important Report.txt"), "the report");
  } else {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(get("IMPO~SY4.TXT"), "overwrite");
  }
}

// Row: a folder of A.PAR, EVIL.PAR (entries -c and README.TXT) and
// PRECIOUS.TXT, and `parex -q *` there twice. A file named -c would make the
// second run `parex -q -c A.PAR EVIL.PAR ...`, which replaces A.PAR by an
// archive of the other files (its own entries gone); one named --force
// would unpack every text file as garbage. So the entry is refused like a
// name the system refuses: status 1 both times, nothing of it or after it
// written, A.PAR as it was. --force unpacks it; -t reports it; -l, -O and
// --json show it as before.
TEST_F(E2E, NameThatReadsAsAnOptionIsNeverCreated) {
  const std::string own = make_archive({{"NOTES", ".TXT", "A.PAR's own entry\n"}});
  const std::string evil =
      make_archive({{"-c", "", "planted by EVIL\n"}, {"README", ".TXT", "read me\n"}});
  put("A.PAR", own);
  put("EVIL.PAR", evil);
  put("PRECIOUS.TXT", "precious\n");
  const std::vector<std::string> left{"A.PAR", "EVIL.PAR", "NOTES.TXT", "PRECIOUS.TXT"};
  for (const char* turn : {"first", "second"}) {
    // What a shell's * gives: every name of the folder, sorted (options
    // count wherever they stand, so the order of the words does not matter).
    Args star{"-q"};
    for (const std::string& name : listing()) star.push_back(name);
    const Outcome outcome = run(star, {.file_size_limit = kFileSizeLimit});
    EXPECT_EQ(outcome.status, 1) << turn;
    EXPECT_EQ(outcome.out, "") << turn;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << turn;
    EXPECT_EQ(listing(), left) << turn;
    EXPECT_TRUE(get("A.PAR") == own) << turn;
    EXPECT_TRUE(get("EVIL.PAR") == evil) << turn;
    EXPECT_EQ(get("NOTES.TXT"), "A.PAR's own entry\n") << turn;
    EXPECT_EQ(get("PRECIOUS.TXT"), "precious\n") << turn;
  }

  const std::string lines =
      text(listing_line("-c", 0x1000, 16) + listing_line("README.TXT", 0x1010, 8));
  const Outcome tested = run({"-t", "EVIL.PAR"});
  EXPECT_EQ(tested.status, 3);
  EXPECT_EQ(tested.out, lines);
  EXPECT_EQ(tested.err,
            text("parex: \"-c\": begins with \"-\", which a command line would read as an"
                 " option; unpacking would refuse it without --force\n"
                 "parex: \"EVIL.PAR\": 2 entries, 1 problem found\n"));
  const Outcome listed = run({"-l", "EVIL.PAR"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, lines);
  const Outcome json = run({"--json", "-l", "EVIL.PAR"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out.rfind("{\"name\": \"-c\"", 0), 0u) << json.out;
  const Outcome read = run({"-O", "EVIL.PAR"});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, "planted by EVIL\nread me\n");
  EXPECT_EQ(listing(), left);

  const Outcome forced = run({"--force", "EVIL.PAR"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, lines);
  EXPECT_EQ(get("-c"), "planted by EVIL\n");
  EXPECT_EQ(get("README.TXT"), "read me\n");
}

// A -d folder that the user names and that is a link leads where it points.
TEST_F(E2E, DirectoryThatIsALinkIsFollowed) {
  if (windows_target()) GTEST_SKIP() << "Wine shows a host link as the folder it leads to";
  fs::create_directory(root_ / "real");
  fs::create_directory_symlink(root_ / "real", work_ / "OUT");
  put("D.PAR", make_archive({{"ONE", "", "1"}}));
  const Outcome outcome = run({"-d", "OUT", "D.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(get("../real/ONE"), "1");
}

}  // namespace

// parex-mount against the program: the folder it shows holds what
// `parex -d` unpacks, name for name and byte for byte, in directory order;
// the names unpacking refuses are left out and listed; nothing can be
// written; `fusermount3 -u` ends it. Each case waits for the state it
// checks (the mount in the table of mounts, the process ended), never for
// a time. Where FUSE cannot be had (no /dev/fuse, no fusermount3) the cases
// are skipped, unless PAREX_REQUIRE_MOUNT_TESTS is set (CI sets it): then
// they fail.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "e2e_harness.h"

namespace parex::e2e {
namespace {

// Where the mount's own program is (the environment's PAREX_MOUNT_COMMAND).
std::string mount_command() {
  const char* command = std::getenv("PAREX_MOUNT_COMMAND");
  return command == nullptr ? "" : command;
}

bool mount_tests_required() {
  const char* required = std::getenv("PAREX_REQUIRE_MOUNT_TESTS");
  return required != nullptr && *required != '\0';
}

// Why FUSE cannot be had here, or "" when it can.
std::string why_no_fuse() {
  const int fd = ::open("/dev/fuse", O_RDWR);
  if (fd < 0) return "/dev/fuse cannot be opened: " + std::string(std::strerror(errno));
  ::close(fd);
  const Outcome found = run_process({.file = "sh",
                                     .argv = {"sh", "-c", "command -v fusermount3"},
                                     .folder = fs::temp_directory_path(),
                                     .capture = fs::temp_directory_path()});
  if (found.status != 0) return "fusermount3 is not installed (Debian: fuse3)";
  return "";
}

// The device that `path` lies on, or 0 where it cannot be looked at.
dev_t device_of(const fs::path& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 ? facts.st_dev : 0;
}

// The names of `folder` in the order the folder gives them (readdir's).
std::vector<std::string> names_in_order(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A record named `name` (its first 8 bytes, then the rest as extension)
// starting at byte `start`.
std::string record(const std::string& name, std::uint32_t start) {
  return make_record(name.substr(0, std::min<std::size_t>(8, name.size())),
                     name.size() > 8 ? name.substr(8) : "", start / 16);
}

// An archive of records for `names` (the last ending at the archive's
// end), data `data` after the directory block.
std::string archive_of(const std::vector<std::pair<std::string, std::uint32_t>>& records,
                       const std::string& data) {
  std::string block;
  for (const auto& [name, start] : records) block += record(name, start);
  block.resize(0x1000, '\0');
  return block + data;
}

// Bytes that differ at each position, so a read from a wrong offset shows.
std::string patterned(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + seed * 17 + i / 251) & 0xFF);
  }
  return bytes;
}

class MountE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    ASSERT_FALSE(mount_command().empty()) << "PAREX_MOUNT_COMMAND is not set";
    const std::string why = why_no_fuse();
    if (!why.empty()) {
      if (mount_tests_required()) FAIL() << "the mount tests cannot run: " << why;
      GTEST_SKIP() << why;
    }
    mount_point_ = work_ / "mnt";
    fs::create_directory(mount_point_);
  }

  void TearDown() override {
    // Whatever a failed case left mounted, before its folder is removed.
    if (!mount_point_.empty() && is_mounted()) {
      fusermount({"-u", "-z", mount_point_.string()});
    }
    E2E::TearDown();
  }

  bool is_mounted() const { return device_of(mount_point_) != device_of(work_); }

  Outcome fusermount(const Args& args) {
    Args argv = {"fusermount3"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process({.file = "fusermount3", .argv = argv, .folder = work_, .capture = root_});
  }

  // Runs parex-mount with `args`, ARCHIVE and the mount point; without -f
  // it ends once the mount stands.
  Outcome mount(const Args& args, const RunOptions& options = {}) {
    RunOptions with_command = options;
    with_command.command = mount_command();
    Args argv = args;
    argv.push_back(mount_point_.string());
    return run(argv, with_command);
  }

  // Unmounts and expects the folder to be a plain empty folder again.
  void unmount() {
    const Outcome ended = fusermount({"-u", mount_point_.string()});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_FALSE(is_mounted());
    EXPECT_TRUE(fs::is_empty(mount_point_));
  }

  // Expects the mount to hold exactly the files of `folder` (what the
  // program unpacked), byte for byte, and to list them in `order`.
  void expect_same_files(const fs::path& folder, const std::vector<std::string>& order) {
    EXPECT_EQ(names_in_order(mount_point_), order);
    EXPECT_EQ(names_in(mount_point_), names_in(folder));
    for (const std::string& name : names_in(folder)) {
      std::string unpacked, mounted;
      ASSERT_TRUE(read_file((folder / name).string(), &unpacked)) << name;
      ASSERT_TRUE(read_file((mount_point_ / name).string(), &mounted)) << name;
      EXPECT_EQ(mounted, unpacked) << name;
      EXPECT_EQ(fs::file_size(mount_point_ / name), unpacked.size()) << name;
    }
  }

  fs::path mount_point_;
};

// The refused names (at the directory's end, where unpacking stops at the
// first of them), and the line each gets.
const std::vector<std::pair<std::string, std::string>> kRefused = {
    {"-OPT",
     "parex-mount: \"-OPT\": begins with \"-\", which a command line would read as an option;"
     " --force unpacks it all the same\n"},
    {"..", "parex-mount: \"..\": not a plain file name; not created\n"},
    {"A\\B", "parex-mount: \"A\\B\": not a plain file name; not created\n"},
    {"A/B", "parex-mount: \"A/B\": not a plain file name; not created\n"},
};

// テスト and 表 (whose second byte is 0x5C) in code page 932, and their
// UTF-8 forms.
const std::string kTestCp932 = "\x83\x65\x83\x58\x83\x67";
const std::string kTestUtf8 = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
const std::string kTableCp932 = "\x95\x5C.TXT";
const std::string kTableUtf8 = "\xE8\xA1\xA8.TXT";

// Entries of every shape unpacking writes: repeated names (the last one's
// bytes stay, under -U two byte strings that decode alike too), code page
// 932 names, empty and negative sizes, one running past the archive's end
// (0xFF fill), then the refused.
std::string odd_archive() {
  const std::string data = patterned(0x3000, 1);
  // Each entry runs to the next record's start: EMPTY to NEG's, NEG back
  // to A\x80's (negative), PAST.END 0x400 bytes past the archive's end.
  // They write less than the archive holds, so the garbage guard lets it be.
  std::vector<std::pair<std::string, std::uint32_t>> records = {
      {"SAME", 0x1000},      {"FIRST.BIN", 0x1100}, {kTestCp932, 0x1200}, {"SAME", 0x1300},
      {kTableCp932, 0x1400}, {"EMPTY", 0x1510},     {"NEG", 0x1510},      {"A\x80", 0x1500},
      {"A\xFF", 0x1600},     {"ZERO", 0x3000},      {"SAME", 0x3000},     {"PAST.END", 0x3C00}};
  for (const auto& refused : kRefused) records.emplace_back(refused.first, 0x4400);
  records.emplace_back("TAIL", 0x3F00);
  return archive_of(records, data);
}

TEST_F(MountE2E, ShowsWhatUnpackingLeavesInDirectoryOrder) {
  put("ODD.PAR", odd_archive());
  const Outcome unpacked = run({"-U", "-q", "--force", "-d", "out", "ODD.PAR"});
  ASSERT_TRUE(fs::exists(work_ / "out" / "PAST.END")) << unpacked.err;
  // Unpacking went as far as the first refused name; TAIL after them is no
  // file of it, so none of the mount's either: check it apart.
  const Outcome mounted = mount({"ODD.PAR"}, {.file_size_limit = 1 << 20});
  ASSERT_EQ(mounted.status, 0) << mounted.err;
  ASSERT_TRUE(is_mounted());
  std::string lines;
  for (const auto& refused : kRefused) lines += refused.second;
  EXPECT_EQ(mounted.err, lines);
  fs::remove(work_ / "out" / "-OPT");  // --force unpacked it; the mount leaves it out
  put("out/TAIL", patterned(0x3000, 1).substr(0x2F00));
  expect_same_files(work_ / "out", {"FIRST.BIN", kTestUtf8, kTableUtf8, "EMPTY", "NEG",
                                    "A\xEF\xBF\xBD", "ZERO", "SAME", "PAST.END", "TAIL"});
  std::string past;
  ASSERT_TRUE(read_file((mount_point_ / "PAST.END").string(), &past));
  ASSERT_EQ(past.size(), 0x800u);  // to the start of the next record, past the archive's end
  EXPECT_EQ(past.substr(0x400), std::string(0x400, '\xFF'));
  unmount();
}

// -o raw: the stored bytes are the names, as `parex -d` without -U creates
// them on this system.
TEST_F(MountE2E, RawNamesAreTheStoredBytes) {
  const std::string data = patterned(0x300, 2);
  put("RAW.PAR",
      archive_of(
          {{kTestCp932, 0x1000}, {kTableCp932, 0x1100}, {"A\x80", 0x1200}, {"A\xFF", 0x1280}},
          data));
  const Outcome unpacked = run({"-q", "-d", "out", "RAW.PAR"});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  const Outcome mounted = mount({"-o", "raw", "RAW.PAR"});
  ASSERT_EQ(mounted.status, 0) << mounted.err;
  EXPECT_EQ(mounted.err, "");
  expect_same_files(work_ / "out", {kTestCp932, kTableCp932, "A\x80", "A\xFF"});
  unmount();
}

TEST_F(MountE2E, NothingCanBeWritten) {
  put("S.PAR", make_archive({{"HELLO", ".TXT", patterned(0x40, 3)}}));
  ASSERT_EQ(mount({"S.PAR"}).status, 0);
  const fs::path file = mount_point_ / "HELLO.TXT";
  for (const int flags : {O_WRONLY, O_RDWR, O_WRONLY | O_TRUNC, O_WRONLY | O_APPEND}) {
    errno = 0;
    const int fd = ::open(file.c_str(), flags);
    EXPECT_EQ(fd, -1) << flags;
    EXPECT_EQ(errno, EROFS) << flags;
    if (fd >= 0) ::close(fd);
  }
  errno = 0;
  EXPECT_EQ(::open((mount_point_ / "NEW").c_str(), O_WRONLY | O_CREAT, 0644), -1);
  EXPECT_EQ(errno, EROFS);
  for (const auto& change :
       {+[](const fs::path& p) { return ::unlink(p.c_str()); },
        +[](const fs::path& p) { return ::truncate(p.c_str(), 0); },
        +[](const fs::path& p) { return ::chmod(p.c_str(), 0666); },
        +[](const fs::path& p) { return ::mkdir((p.parent_path() / "D").c_str(), 0755); }}) {
    errno = 0;
    EXPECT_EQ(change(file), -1);
    EXPECT_EQ(errno, EROFS);
  }
  EXPECT_EQ(get("mnt/HELLO.TXT"), patterned(0x40, 3));
  unmount();
}

// -f: the program stays until the folder is unmounted, then ends with
// status 0. The mount is waited for in the table of mounts, which the
// system marks changed (POLLPRI) whenever a mount comes or goes.
TEST_F(MountE2E, StaysInTheForegroundUntilUnmounted) {
  put("S.PAR", make_archive({{"HELLO", ".TXT", patterned(0x40, 4)}}));
  const fs::path capture = root_ / "foreground";
  fs::create_directory(capture);
  const int mounts = ::open("/proc/self/mountinfo", O_RDONLY);
  ASSERT_GE(mounts, 0);
  int ended_pipe[2];
  ASSERT_EQ(::pipe(ended_pipe), 0);
  Outcome foreground;
  std::thread runner([&] {
    foreground = run_process({.file = mount_command(),
                              .argv = {mount_command(), "-f", "S.PAR", mount_point_.string()},
                              .folder = work_,
                              .capture = capture});
    ::close(ended_pipe[1]);
  });
  // Until the mount stands, or the program has ended without one (its
  // pipe's end closed); run_process ends a program that hangs.
  pollfd changes[2] = {{mounts, POLLPRI, 0}, {ended_pipe[0], POLLIN, 0}};
  while (!is_mounted() && (changes[1].revents & (POLLIN | POLLHUP)) == 0) {
    ::poll(changes, 2, -1);
  }
  ::close(mounts);
  EXPECT_TRUE(is_mounted());
  EXPECT_EQ(get("mnt/HELLO.TXT"), patterned(0x40, 4));
  const Outcome ended = fusermount({"-u", mount_point_.string()});
  EXPECT_EQ(ended.status, 0) << ended.err;
  runner.join();
  ::close(ended_pipe[0]);
  EXPECT_EQ(foreground.status, 0) << foreground.err;
  EXPECT_FALSE(is_mounted());
}

// FUSE's threads answer reads of several files at once, each from the one
// open archive at its own offsets (no shared cursor): each thread reads its
// file backwards, in pieces, on a fresh mount that nothing is cached of.
TEST_F(MountE2E, ReadsFromSeveralThreadsAtOnce) {
  constexpr std::size_t kFiles = 8;
  constexpr std::size_t kSize = 1 << 20;
  std::vector<StoredFile> files;
  for (std::size_t k = 0; k < kFiles; ++k) {
    const char name[] = {'F', static_cast<char>('0' + k), '\0'};
    files.push_back({name, "", patterned(kSize, static_cast<unsigned>(k + 10))});
  }
  put("T.PAR", make_archive(files));
  ASSERT_EQ(mount({"T.PAR"}).status, 0);
  std::vector<std::string> read_back(kFiles);
  std::vector<std::thread> readers;
  for (std::size_t k = 0; k < kFiles; ++k) {
    readers.emplace_back([&, k] {
      const int fd = ::open((mount_point_ / files[k].name_field).c_str(), O_RDONLY);
      if (fd < 0) return;
      std::string bytes(kSize, '\0');
      constexpr std::size_t kPiece = 40000;  // no multiple of a page
      for (std::size_t end = kSize; end > 0;) {
        const std::size_t start = end > kPiece ? end - kPiece : 0;
        if (::pread(fd, bytes.data() + start, end - start, static_cast<off_t>(start)) !=
            static_cast<ssize_t>(end - start)) {
          break;
        }
        end = start;
      }
      ::close(fd);
      read_back[k] = bytes;
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (std::size_t k = 0; k < kFiles; ++k) {
    EXPECT_TRUE(read_back[k] == files[k].data) << files[k].name_field;
  }
  unmount();
}

// A terminal gets each refused name as the program shows names there:
// every control as '?'.
TEST_F(MountE2E, RefusedNamesAreMaskedOnATerminal) {
  put("T.PAR", archive_of({{"OK", 0x1000}, {"-\x1B]0;X\x07", 0x1010}}, patterned(0x20, 5)));
  const Outcome mounted =
      mount({"T.PAR"}, {.terminal = true, .errors_on_terminal = true, .locale = "C.UTF-8"});
  ASSERT_EQ(mounted.status, 0) << mounted.out;
  EXPECT_NE(mounted.out.find("\"-?]0;X?\": begins with"), std::string::npos) << mounted.out;
  EXPECT_EQ(mounted.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(names_in(mount_point_), std::vector<std::string>{"OK"});
  unmount();
}

// Archives that no unpacking would take, or that point anywhere, under a
// file-size limit: refused whole with status 1, nothing mounted; or their
// entries read as unpacking writes them.
TEST_F(MountE2E, HostileArchives) {
  // More than it holds: the garbage guard refuses it as unpacking does.
  std::string claims;
  for (std::uint32_t i = 0; i < 8; ++i) {
    const char name[] = {'E', static_cast<char>('0' + i), '\0'};
    claims += make_record(name, "", 0x100 + i * 0x7FFFFFF);
  }
  claims.resize(0x1000, '\0');
  claims += patterned(0x100, 8);
  put("GARBAGE.PAR", claims);
  const Outcome refused = mount({"GARBAGE.PAR"}, {.file_size_limit = 1 << 16});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("parex-mount: \"GARBAGE.PAR\": "), std::string::npos) << refused.err;
  EXPECT_FALSE(is_mounted());
  // Missing, a folder, no operands.
  for (const Args& args : {Args{"MISSING.PAR"}, Args{"mnt"}}) {
    const Outcome outcome = mount(args, {.file_size_limit = 1 << 16});
    EXPECT_EQ(outcome.status, 1) << where(args);
    EXPECT_NE(outcome.err.find("parex-mount: \"" + args[0] + "\": "), std::string::npos)
        << outcome.err;
    EXPECT_FALSE(is_mounted());
  }
  const Outcome usage = run({}, {.command = mount_command()});
  EXPECT_EQ(usage.status, 1);
  EXPECT_NE(usage.err.find("Usage: parex-mount"), std::string::npos);
  // An option FUSE does not know: its own line, and the man page's status.
  put("S.PAR", make_archive({{"HELLO", ".TXT", "hello"}}));
  const Outcome unknown = mount({"-o", "no_such_option", "S.PAR"});
  EXPECT_EQ(unknown.status, 1) << unknown.err;
  EXPECT_FALSE(is_mounted());

  // A cut directory (the block ends inside it), entries that overlap, one
  // that starts far past the end: each read as unpacking writes it.
  const std::string cut = record("CUT", 0x200) + record("OVER", 0x100);
  const std::vector<std::string> archives = {
      cut.substr(0, 20),
      archive_of({{"A", 0x1000}, {"B", 0x1008 & ~0xFu}, {"C", 0x1000}, {"D", 0x2000}},
                 patterned(0x800, 6)),
      archive_of({{"FAR", 0x10000}, {"NEAR", 0x10100}}, patterned(0x40, 7)),
      std::string(0x1000, '\xFF'),
  };
  for (const std::string& archive : archives) {
    ASSERT_TRUE(fresh_scratch());
    mount_point_ = work_ / "mnt";
    fs::create_directory(mount_point_);
    put("H.PAR", archive);
    const Outcome unpacked =
        run({"-U", "-q", "--force", "-d", "out", "H.PAR"}, {.file_size_limit = 1 << 20});
    fs::create_directories(work_ / "out");
    const Outcome mounted = mount({"H.PAR"}, {.file_size_limit = 1 << 16});
    if (mounted.status != 0) {
      // Refused whole, as unpacking without --force refuses it.
      EXPECT_EQ(run({"-q", "-d", "plain", "H.PAR"}).status, 1) << mounted.err;
      continue;
    }
    std::vector<std::string> order = names_in_order(mount_point_);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, names_in(work_ / "out")) << unpacked.err;
    expect_same_files(work_ / "out", names_in_order(mount_point_));
    unmount();
  }
}

}  // namespace
}  // namespace parex::e2e

// End-to-end tests: run the built program in a fresh temporary directory on
// archives written by the builder and compare every byte it leaves behind.
//
// Settings, from the environment:
//   PAREX_COMMAND         the program to run (required)
//   PAREX_COMMAND_PREFIX  words run before it, e.g. an emulator (optional)
//   PAREX_NEWLINE         "crlf" when the program's text streams end lines with CR LF
//   PAREX_TARGET          "windows" for a Windows build: names that Windows
//                         holds no file for are expected to be refused
//   PAREX_NAME_CODE_PAGE  the code page in which the program's system reads
//                         file names (e.g. CP932) when the host stores them in
//                         UTF-8, as under Wine; unset: names are stored as given
//   WINEPREFIX            under Wine, the prefix the program runs in: devices
//                         are tested only where the tests can point them at
//                         files of their own (see trap_wine_device)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using parex::builder::make_archive;
using parex::builder::make_record;
using parex::builder::read_file;
using parex::builder::StoredFile;
using parex::builder::write_file;

const std::string kCannotOpen =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";
const std::string kWriteFailed =
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD\x2E\x0A";

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Text as the program's text streams write it.
std::string text(std::string s) {
  if (env_or("PAREX_NEWLINE", "lf") != "crlf") return s;
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// True when the program sees its name exactly as it was invoked; an emulator
// may hand it a path of its own instead.
bool exact_program_name() { return env_or("PAREX_COMMAND_PREFIX", "").empty(); }

// True when the program is a Windows build.
bool windows_target() { return env_or("PAREX_TARGET", "") == "windows"; }

// The name under which the host stores a file that the program created as
// `name`: converted from `code_page` to UTF-8, or unchanged without one.
std::string host_name(const std::string& name, const std::string& code_page) {
  if (code_page.empty()) return name;
  const iconv_t convert = ::iconv_open("UTF-8", code_page.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no conversion from " << code_page;
    return name;
  }
  std::string in = name;
  std::string out(4 * name.size() + 4, '\0');
  char* in_bytes = in.data();
  char* out_bytes = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  const std::size_t result = ::iconv(convert, &in_bytes, &in_left, &out_bytes, &out_left);
  ::iconv_close(convert);
  EXPECT_NE(result, static_cast<std::size_t>(-1)) << "not " << code_page << ": " << name;
  out.resize(out.size() - out_left);
  return out;
}

// The code page in which the program's file names are stored on the host.
std::string name_code_page() { return env_or("PAREX_NAME_CODE_PAGE", ""); }

struct Outcome {
  int status = -1;  // exit status, or -1 if the program did not exit normally
  std::string out;
  std::string err;
};

struct RunOptions {
  std::optional<std::string> program_name;  // argv[0], when not the command itself
  std::optional<rlim_t> file_size_limit;    // RLIMIT_FSIZE for the program
  bool terminal = false;                    // standard output on a pseudo-terminal
  std::optional<std::string> command;       // run in place of PAREX_COMMAND
  std::optional<std::string> locale;        // LC_ALL for the program
};

class E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    command_ = env_or("PAREX_COMMAND", "");
    ASSERT_FALSE(command_.empty()) << "PAREX_COMMAND is not set";
    command_ = fs::absolute(command_).string();
    std::string pattern = (fs::temp_directory_path() / "parex-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
  }

  void TearDown() override {
    std::error_code ignored;
    for (const fs::path& link : wine_traps_) fs::remove(link, ignored);
    fs::permissions(work_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  // The host's path of the file that the program names `name` in the work
  // directory.
  std::string path(const std::string& name) const {
    return (work_ / host_name(name, name_code_page())).string();
  }

  void put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(write_file(path(name), bytes));
  }

  std::string get(const std::string& name) const {
    std::string bytes;
    EXPECT_TRUE(read_file(path(name), &bytes)) << name;
    return bytes;
  }

  // The names in the work directory, sorted.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the program with `args` after its name, in the work directory.
  Outcome run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> argv = split_words(env_or("PAREX_COMMAND_PREFIX", ""));
    const bool direct = argv.empty();
    const std::string command = options.command ? *options.command : command_;
    argv.push_back(direct && options.program_name ? *options.program_name : command);
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string file = direct ? command : argv[0];

    const std::string out_path = (root_ / "stdout").string();
    const std::string err_path = (root_ / "stderr").string();
    int terminal_fd = -1;
    pid_t pid;
    if (options.terminal) {
      // A raw terminal passes the program's bytes through unchanged.
      termios raw_mode{};
      ::cfmakeraw(&raw_mode);
      pid = ::forkpty(&terminal_fd, nullptr, &raw_mode, nullptr);
    } else {
      pid = ::fork();
    }
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      return {};
    }
    if (pid == 0) exec_child(file, argv, options, out_path, err_path);

    std::string terminal_output;
    if (terminal_fd >= 0) terminal_output = drain(terminal_fd);
    Outcome outcome;
    outcome.status = wait_with_deadline(pid);
    if (terminal_fd >= 0) {
      ::close(terminal_fd);
      outcome.out = terminal_output;
    } else {
      read_file(out_path, &outcome.out);
    }
    read_file(err_path, &outcome.err);
    return outcome;
  }

  // Under Wine, points the prefix's device `device` (such as "lpt1") at a
  // regular file of this test, so that a build that opened the device leaves
  // its bytes there instead of on real hardware. Returns the file, or nothing,
  // touching nothing, when the prefix is unknown or already has that device.
  std::optional<fs::path> trap_wine_device(const std::string& device) {
    const std::string prefix = env_or("WINEPREFIX", "");
    if (prefix.empty()) return std::nullopt;
    const fs::path link = fs::path(prefix) / "dosdevices" / device;
    const fs::path trap = root_ / ("device-" + device);
    std::error_code error;
    if (fs::exists(fs::symlink_status(link)) || !write_file(trap.string(), "")) return std::nullopt;
    fs::create_symlink(trap, link, error);
    if (error) return std::nullopt;
    wine_traps_.push_back(link);
    return trap;
  }

  std::string command_;
  fs::path root_;
  fs::path work_;
  std::vector<fs::path> wine_traps_;

 private:
  [[noreturn]] void exec_child(const std::string& file, const std::vector<std::string>& argv,
                               const RunOptions& options, const std::string& out_path,
                               const std::string& err_path) {
    if (::chdir(work_.c_str()) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (!options.terminal) {
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    }
    if (options.locale && ::setenv("LC_ALL", options.locale->c_str(), 1) != 0) ::_exit(126);
    if (options.file_size_limit) {
      // Writes past the limit then fail with EFBIG instead of killing the program.
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    ::execvp(file.c_str(), raw.data());
    ::_exit(127);
  }

  static std::string drain(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // EIO once the program has closed the terminal
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  // Waits for the program; kills it and fails the test if it hangs.
  static int wait_with_deadline(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &wait_status, 0);
        ADD_FAILURE() << "the program hung and was killed";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }
};

// The worked example: two entries of 0x800 bytes right after the block.
std::string worked_example() {
  std::string alpha(0x800, 'a');
  std::string beta(0x800, 'b');
  alpha[0] = '\0';
  beta[0x7FF] = '\xFF';
  return make_archive({{"ALPHA", ".TXT", alpha}, {"BETA", ".BIN", beta}});
}

TEST_F(E2E, ListsAndExtractsEveryEntry) {
  const std::string archive = worked_example();
  ASSERT_EQ(archive.size(), 0x2000u);
  put("ARCHIVE.PAR", archive);
  const Outcome outcome = run({"ARCHIVE.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, text("ALPHA.TXT      start=    1000 size=     800\n"
                              "BETA.BIN       start=    1800 size=     800\n"));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(get("ALPHA.TXT"), archive.substr(0x1000, 0x800));
  EXPECT_EQ(get("BETA.BIN"), archive.substr(0x1800, 0x800));
  EXPECT_EQ(get("ARCHIVE.PAR"), archive);
  EXPECT_EQ(listing(), (std::vector<std::string>{"ALPHA.TXT", "ARCHIVE.PAR", "BETA.BIN"}));
}

TEST_F(E2E, UsageLineNamesTheProgramAsInvoked) {
  const Outcome outcome = run({}, {.program_name = "my-parex"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  if (exact_program_name()) {
    EXPECT_EQ(outcome.err, text("Usage: my-parex file \n"));
  } else {
    EXPECT_EQ(outcome.err.rfind("Usage: ", 0), 0u) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(text(" file \n"))) << outcome.err;
  }
}

TEST_F(E2E, ArgumentsAfterTheArchiveAreIgnored) {
  put("A.PAR", make_archive({{"ONE", "", "1"}}));
  const Outcome outcome = run({"A.PAR", "missing.par", "-x"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, text("ONE            start=    1000 size=       1\n"));
  EXPECT_EQ(get("ONE"), "1");
}

TEST_F(E2E, ArchiveThatCannotBeOpened) {
  fs::create_directory(work_ / "DIR");
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
  put("LOCKED", worked_example());
  fs::permissions(path("LOCKED"), fs::perms::none);
  const bool root_reads_anyway = ::geteuid() == 0;
  for (const std::string& name : {"MISSING"s, "DIR"s, "FIFO"s, "LOCKED"s}) {
    if (name == "LOCKED" && root_reads_anyway) continue;  // root can read it anyway
    const Outcome outcome = run({name});
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_EQ(outcome.out, "") << name;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << name;
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"DIR", "FIFO", "LOCKED"}));
}

TEST_F(E2E, EmptyDirectories) {
  const std::string no_records(0x1000, '\0');
  const std::string zero_bound = make_record("ALPHA", ".TXT", 0) + std::string(0x1000, '\0');
  for (const std::string& archive : {no_records, zero_bound, ""s}) {
    put("EMPTY.PAR", archive);
    const Outcome outcome = run({"EMPTY.PAR"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(listing(), std::vector<std::string>{"EMPTY.PAR"});
  }
}

TEST_F(E2E, SizesThatDoNotFitTheArchive) {
  // NEG: its successor starts below it. PAST: runs 0x20 bytes past the end.
  // AWAY: starts past the end. ZERO: successor starts where it does.
  std::string block = make_record("NEG", "", 0x101) + make_record("ZERO", "", 0x100) +
                      make_record("ZERO2", "", 0x100) + make_record("AWAY", "", 0x200) +
                      make_record("LATE", "", 0x210) + make_record("PAST", "", 0x100);
  block.resize(0x1000, '\0');
  const std::string data = "0123456789abcdef0123456789abcdef";
  const std::string archive = block + data;
  put("ODD.PAR", archive);
  put("ZERO", "an existing file is cut to nothing");
  const Outcome outcome = run({"ODD.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, text("NEG            start=    1010 size=fffffff0\n"
                              "ZERO           start=    1000 size=       0\n"
                              "ZERO2          start=    1000 size=    1000\n"
                              "AWAY           start=    2000 size=     100\n"
                              "LATE           start=    2100 size=ffffef00\n"
                              "PAST           start=    1000 size=      20\n"));
  EXPECT_EQ(get("NEG"), "");
  EXPECT_EQ(get("ZERO"), "");
  EXPECT_EQ(get("ZERO2"), data + std::string(0x1000 - data.size(), '\xFF'));
  EXPECT_EQ(get("AWAY"), std::string(0x100, '\xFF'));
  EXPECT_EQ(get("LATE"), "");
  EXPECT_EQ(get("PAST"), data);
  EXPECT_EQ(get("ODD.PAR"), archive);
}

// Starts at 2 GiB and above need positions wider than 32 signed bits. The
// archives are sparse: only the directory and the entry's data take room.
TEST_F(E2E, EntriesFarIntoALargeArchive) {
  for (const std::uint32_t start : {0x80000000u, 0xFFFFFF00u}) {
    std::string block = make_record("FAR", ".BIN", start / 16);
    block.resize(0x1000, '\0');
    std::string data(32, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(0xA0 + i);
    const int fd = ::open(path("BIG.PAR").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool written =
        ::pwrite(fd, block.data(), block.size(), 0) == static_cast<ssize_t>(block.size()) &&
        ::pwrite(fd, data.data(), data.size(), start) == static_cast<ssize_t>(data.size());
    ::close(fd);
    ASSERT_TRUE(written);
    std::ostringstream line;
    line << "FAR.BIN        start=" << std::hex << start << " size=      20\n";
    const Outcome outcome = run({"BIG.PAR"});
    EXPECT_EQ(outcome.status, 0) << start;
    EXPECT_EQ(outcome.out, text(line.str())) << start;
    EXPECT_EQ(outcome.err, "") << start;
    EXPECT_EQ(get("FAR.BIN"), data) << start;
    fs::remove(path("BIG.PAR"));
  }
}

TEST_F(E2E, LaterEntryReplacesEarlierAndExistingFiles) {
  const std::string archive =
      make_archive({{"SAME", ".TXT", std::string(32, 'x')}, {"SAME", ".TXT", "second"}});
  put("DUP.PAR", archive);
  put("SAME.TXT", std::string(100000, 'o'));
  const Outcome outcome = run({"DUP.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(get("SAME.TXT"), "second");
}

TEST_F(E2E, ShiftJisNameWithBackslashByteIsCreated) {
  const std::string name = "\x83\x5C.TXT";
  put("SJIS.PAR", make_archive({{"\x83\x5C", ".TXT", "so"}}));
  const Outcome outcome = run({"SJIS.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, text(name + "         start=    1000 size=       2\n"));
  EXPECT_EQ(get(name), "so");
}

// The second entry of each archive is refused: its listing line is printed,
// the first entry's file stays, the third is never looked at.
TEST_F(E2E, RefusedNamesEndTheRun) {
  fs::create_directory(work_ / "ADIR");
  ASSERT_EQ(::mkfifo(path("AFIFO").c_str(), 0600), 0);
  fs::create_directory(root_ / "target");
  fs::create_directory_symlink(root_ / "target", work_ / "LINKDIR");
  struct Case {
    std::string name_field, extension_field, listed;
  };
  const Case cases[] = {
      {" ", " ", ""},
      {".", "", "."},
      {"..", "", ".."},
      {"..", "/X", "../X"},
      {"A", "/B", "A/B"},
      {"C:", "X", "C:X"},
      {"..\\X", "", "..\\X"},
      {"\x83/", "X", "\x83/X"},
      {"\x83:", "X", "\x83:X"},
      {"A\x80\\", "", "A\x80\\"},
      {"ADIR", "", "ADIR"},
      {"AFIFO", "", "AFIFO"},
      {"LINKDIR", "", "LINKDIR"},
  };
  for (const Case& c : cases) {
    const std::string archive = make_archive({{"FIRST", "", std::string(16, 'f')},
                                              {c.name_field, c.extension_field, "refused"},
                                              {"THIRD", "", "never"}});
    put("REFUSE.PAR", archive);
    const auto before = listing();
    const Outcome outcome = run({"REFUSE.PAR"});
    std::string second_line = c.listed;
    second_line.resize(14, ' ');
    EXPECT_EQ(outcome.status, 1) << c.listed;
    EXPECT_EQ(outcome.out, text("FIRST          start=    1000 size=      10\n" + second_line +
                                " start=    1010 size=      10\n"))
        << c.listed;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << c.listed;
    EXPECT_EQ(get("FIRST"), std::string(16, 'f'));
    EXPECT_EQ(get("REFUSE.PAR"), archive);
    fs::remove(work_ / "FIRST");
    EXPECT_EQ(listing(), before) << c.listed;
  }
  EXPECT_TRUE(fs::is_empty(root_ / "target"));
  // Nothing escaped the work directory.
  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(root_)) {
    outside.push_back(entry.path().filename().string());
  }
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"stderr", "stdout", "target", "work"}));
}

TEST_F(E2E, EntryThatIsTheArchiveItselfIsRefused) {
  const std::string archive =
      make_archive({{"SAFE", "", std::string(16, 's')}, {"SELF", ".PAR", "would truncate"}});
  const std::string refused = text(
      "SAFE           start=    1000 size=      10\n"
      "SELF.PAR       start=    1010 size=       e\n");
  struct Case {
    const char* what;
    std::string archive_path;  // as given on the command line
    void (*prepare)(const fs::path& work, const fs::path& root);
  };
  const Case cases[] = {
      {"plain name", "SELF.PAR", [](const fs::path&, const fs::path&) {}},
      {"dot slash", "./SELF.PAR", [](const fs::path&, const fs::path&) {}},
      {"absolute path", "", [](const fs::path&, const fs::path&) {}},
      {"hard link", "OTHER.PAR",
       [](const fs::path& work, const fs::path&) {
         fs::create_hard_link(work / "SELF.PAR", work / "OTHER.PAR");
       }},
      {"symlink in the work directory", "../ARCHIVE.PAR",
       [](const fs::path& work, const fs::path& root) {
         fs::rename(work / "SELF.PAR", root / "ARCHIVE.PAR");
         fs::create_symlink(root / "ARCHIVE.PAR", work / "SELF.PAR");
       }},
  };
  for (const Case& c : cases) {
    put("SELF.PAR", archive);
    c.prepare(work_, root_);
    const std::string given = c.archive_path.empty() ? path("SELF.PAR") : c.archive_path;
    const Outcome outcome = run({given});
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.out, refused) << c.what;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << c.what;
    std::string left;
    ASSERT_TRUE(read_file((work_ / given).string(), &left)) << c.what;
    EXPECT_EQ(left, archive) << c.what;
    EXPECT_EQ(get("SAFE"), std::string(16, 's')) << c.what;
    for (const auto& entry : fs::directory_iterator(work_)) fs::remove(entry.path());
    fs::remove(root_ / "ARCHIVE.PAR");
  }
}

TEST_F(E2E, FailedWriteEndsTheRunAndKeepsWhatWasWritten) {
  struct Case {
    const char* what;
    std::size_t size;  // of the entry that fails
    rlim_t limit;      // largest file the program may write
  };
  const Case cases[] = {
      {"mid-copy", 256 * 1024, 100000},
      {"at a block boundary", 256 * 1024, 128 * 1024},
      {"in the only, last write", 208, 100},
  };
  for (const Case& c : cases) {
    std::string big(c.size, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    const std::string archive = make_archive(
        {{"FIRST", "", std::string(16, 'f')}, {"BIG", "", big}, {"THIRD", "", "never"}});
    put("FULL.PAR", archive);
    std::ostringstream second;
    second << "BIG            start=    1010 size=" << std::hex << std::setw(8) << big.size()
           << "\n";
    const Outcome outcome = run({"FULL.PAR"}, {.file_size_limit = c.limit});
    EXPECT_EQ(outcome.status, 2) << c.what;
    EXPECT_EQ(outcome.out, text("FIRST          start=    1000 size=      10\n" + second.str()))
        << c.what;
    EXPECT_EQ(outcome.err, text(kWriteFailed)) << c.what;
    EXPECT_EQ(get("FIRST"), std::string(16, 'f')) << c.what;
    EXPECT_EQ(get("BIG"), big.substr(0, c.limit)) << c.what;
    EXPECT_EQ(get("FULL.PAR"), archive) << c.what;
    EXPECT_EQ(listing(), (std::vector<std::string>{"BIG", "FIRST", "FULL.PAR"})) << c.what;
  }
}

// The characters that a terminal shows for `bytes`, spaces left out. Under
// Wine a console host draws the program's text with control sequences of its
// own and moves over spaces, so those sequences and spaces are dropped.
std::string shown_characters(const std::string& bytes) {
  std::string shown;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;  // parameter bytes, up to the final byte 0x40 to 0x7E
      while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
    } else if (bytes[i] != ' ') {
      shown += bytes[i];
    }
  }
  return shown;
}

TEST_F(E2E, ControlBytesAreMaskedOnATerminalOnly) {
  const std::string name = "\x1B[2J\x07.\x7F";
  put("ESC.PAR", make_archive({{"\x1B[2J\x07", ".\x7F", "x"}}));
  const std::string tail = "        start=    1000 size=       1\n";
  // Windows holds no file name with bytes below 0x20: the entry is listed,
  // then refused.
  const int status = windows_target() ? 1 : 0;
  const std::string err = windows_target() ? text(kCannotOpen) : "";

  const Outcome to_terminal = run({"ESC.PAR"}, {.terminal = true});
  EXPECT_EQ(to_terminal.status, status);
  EXPECT_EQ(to_terminal.err, err);
  if (windows_target()) {
    EXPECT_EQ(shown_characters(to_terminal.out), shown_characters(text("?[2J?.?" + tail)))
        << to_terminal.out;
    EXPECT_EQ(to_terminal.out.find('\x07'), std::string::npos) << to_terminal.out;
  } else {
    EXPECT_EQ(to_terminal.out, text("?[2J?.?" + tail));
  }

  const Outcome to_file = run({"ESC.PAR"});
  EXPECT_EQ(to_file.status, status);
  EXPECT_EQ(to_file.err, err);
  EXPECT_EQ(to_file.out, text(name + tail));
  if (!windows_target()) {
    EXPECT_EQ(get(name), "x");
  }
}

// Names that are plain file names on Linux but no file of the folder on
// Windows: the devices, which Windows opens whatever folder the name is
// given in, and names that Windows holds no file for. Linux creates each; a
// Windows build refuses each like a file that cannot be created.
TEST_F(E2E, NamesThatWindowsHoldsNoFileFor) {
  struct Case {
    std::string name_field, extension_field;
    std::string wine_device;  // the Wine device the name opens, if one that can be redirected
  };
  const Case cases[] = {
      // Devices. COM1 and AUX are never fed: Wine opens the machine's serial
      // port for them.
      {"NUL", "", ""},
      {"nul", ".txt", ""},
      {"Nul", ".", ""},
      {"CON", "", ""},
      {"con", ".x.y", ""},
      {"PRN", "", "lpt1"},
      {"prn", ".TXT", "lpt1"},
      {"LPT1", "", "lpt1"},
      {"Lpt9", ".A", "lpt9"},
      {"COM2", "", "com2"},
      {"com9", ".LOG", "com9"},
      // Bytes that Windows allows in no file name.
      {"B*", "", ""},
      {"B?", "", ""},
      {"B<", "", ""},
      {"B>", "", ""},
      {"B|", "", ""},
      {"B\"", "", ""},
      {"B\x01", "", ""},
      {"B\x1F", ".TXT", ""},
  };

  std::map<std::string, std::optional<fs::path>> traps;
  for (const Case& c : cases) {
    const std::string name = c.name_field + c.extension_field;
    std::optional<fs::path> trap;
    if (windows_target() && !c.wine_device.empty()) {
      if (!traps.count(c.wine_device)) traps[c.wine_device] = trap_wine_device(c.wine_device);
      trap = traps[c.wine_device];
      if (!trap) {
        std::cout << "not fed, its device cannot be redirected: " << name << "\n";
        continue;
      }
    }
    const std::string archive = make_archive({{"FIRST", "", std::string(16, 'f')},
                                              {c.name_field, c.extension_field, "plain file here"},
                                              {"THIRD", "", "never"}});
    put("DEV.PAR", archive);
    const Outcome outcome = run({"DEV.PAR"});
    std::string lines = "FIRST          start=    1000 size=      10\n" + name;
    lines.resize(lines.size() + 14 - name.size(), ' ');
    lines += " start=    1010 size=      10\n";
    EXPECT_EQ(get("FIRST"), std::string(16, 'f')) << name;
    if (windows_target()) {
      EXPECT_EQ(outcome.status, 1) << name;
      EXPECT_EQ(outcome.out, text(lines)) << name;
      EXPECT_EQ(outcome.err, text(kCannotOpen)) << name;
      EXPECT_EQ(listing(), (std::vector<std::string>{"DEV.PAR", "FIRST"})) << name;
      if (trap) {
        EXPECT_EQ(fs::file_size(*trap), 0u) << name << " reached its device";
      }
    } else {
      EXPECT_EQ(outcome.status, 0) << name;
      EXPECT_EQ(outcome.out, text(lines + "THIRD          start=    1020 size=       5\n")) << name;
      EXPECT_EQ(get(name), std::string("plain file here\0", 16)) << name;
    }
    for (const auto& entry : fs::directory_iterator(work_)) fs::remove(entry.path());
  }
}

// Windows finds a file under its name in any letter case and with dots at
// its end; the archive is still never written.
TEST_F(E2E, OtherSpellingsOfTheArchive) {
  struct Case {
    std::string archive_name, name_field, extension_field;
  };
  const Case cases[] = {
      {"SELF.PAR", "self", ".par"}, {"SELF.PAR", "Self", ".Par"}, {"SELF", "SELF", "."},
      {"SELF", "self", "..."},      {"SELF.PA", "SELF", ".PA."},
  };
  for (const Case& c : cases) {
    const std::string name = c.name_field + c.extension_field;
    const std::string archive =
        make_archive({{"SAFE", "", std::string(16, 's')}, {c.name_field, c.extension_field, "x"}});
    put(c.archive_name, archive);
    const Outcome outcome = run({c.archive_name});
    EXPECT_EQ(get(c.archive_name), archive) << name;
    EXPECT_EQ(get("SAFE"), std::string(16, 's')) << name;
    if (windows_target()) {
      EXPECT_EQ(outcome.status, 1) << name;
      EXPECT_EQ(outcome.err, text(kCannotOpen)) << name;
      std::vector<std::string> left = {c.archive_name, "SAFE"};
      std::sort(left.begin(), left.end());
      EXPECT_EQ(listing(), left) << name;
    } else {
      EXPECT_EQ(outcome.status, 0) << name;
      EXPECT_EQ(get(name), "x") << name;
    }
    for (const auto& entry : fs::directory_iterator(work_)) fs::remove(entry.path());
  }
}

// The code page 932 reading of a name (a 0x5C after a lead byte is no
// backslash) holds only where the system reads names in code page 932. Under
// code page 1252, 0x83 is a character of its own and the 0x5C after it a
// backslash, so the name is a path into a subfolder; and the superscript
// digits make device names.
TEST_F(E2E, NamesAreReadInTheSystemsCodePage) {
  if (!windows_target()) GTEST_SKIP() << "only a Windows build reads names in a code page";
  const std::string code_page_1252 = "C.UTF-8";  // Wine's ANSI code page is 1252 there
  const fs::path subfolder = work_ / host_name("\x83", "CP1252");
  fs::create_directory(subfolder);
  struct Case {
    std::string name_field, extension_field;
  };
  const Case cases[] = {{"\x83\x5CX", ".TXT"}, {"LPT\xB9", ""}, {"lpt\xB2", ".TXT"}};
  for (const Case& c : cases) {
    const std::string name = c.name_field + c.extension_field;
    put("CP.PAR", make_archive({{"FIRST", "", std::string(16, 'f')},
                                {c.name_field, c.extension_field, "x"},
                                {"THIRD", "", "never"}}));
    const auto before = listing();
    const Outcome outcome = run({"CP.PAR"}, {.locale = code_page_1252});
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << name;
    fs::remove(work_ / "FIRST");
    EXPECT_EQ(listing(), before) << name;
    EXPECT_TRUE(fs::is_empty(subfolder)) << name;
  }
}

// The usage line names the program as the user typed it at the command
// prompt: the first word of the command line, its quotes dropped.
TEST_F(E2E, UsageLineShowsTheNameTypedAtTheCommandPrompt) {
  if (!windows_target()) GTEST_SKIP() << "only Windows has a command prompt";
  fs::copy_file(command_, work_ / "my parex.exe");
  put("RUN.BAT", "@\"my parex\"\r\n@\"my\"\" parex\"\r\n@my\" \"parex.exe\r\n");
  const Outcome outcome = run({"/c", "RUN.BAT"}, {.command = "cmd"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, text("Usage: my parex file \n"
                              "Usage: my parex file \n"
                              "Usage: my parex.exe file \n"));
}

}  // namespace

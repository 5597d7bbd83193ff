// The harness of the end-to-end tests: runs the built program in a fresh
// temporary directory and collects what it leaves behind.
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
//   PAREX_REQUIRE_WINDOWS_TESTS  set: a device case that cannot be pointed at
//                         such a file fails instead of being left out
#ifndef PAREX_TESTS_E2E_HARNESS_H_
#define PAREX_TESTS_E2E_HARNESS_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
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

namespace parex::e2e {

namespace fs = std::filesystem;
using namespace std::string_literals;
using parex::builder::make_archive;
using parex::builder::make_record;
using parex::builder::read_file;
using parex::builder::StoredFile;
using parex::builder::write_file;

/// The two Japanese messages, as the program writes them.
extern const std::string kCannotOpen;
extern const std::string kWriteFailed;

/// The environment variable `name`, or `fallback` when it is not set.
std::string env_or(const char* name, const char* fallback);

/// The words of `text`, split at white space.
std::vector<std::string> split_words(const std::string& text);

// Text as the program's text streams write it.
std::string text(std::string s);

// True when the program sees its name exactly as it was invoked; an emulator
// may hand it a path of its own instead.
bool exact_program_name();

/// True when the program is a Windows build.
bool windows_target();

/// The name under which the host stores a file that the program created as
/// `name`: converted from `code_page` to UTF-8, or unchanged without one.
std::string host_name(const std::string& name, const std::string& code_page);

/// The code page in which the program's file names are stored on the host.
std::string name_code_page();

/// The command-line argument that reaches the program as the byte string
/// `bytes`: under Wine, arguments are host text that Wine converts into the
/// program's code page.
std::string host_argument(const std::string& bytes);

/// The characters that a terminal shows for `bytes`, spaces left out. Under
/// Wine a console host draws the program's text with control sequences of
/// its own and moves over spaces, so those sequences and spaces are dropped.
std::string shown_characters(const std::string& bytes);

/// Makes a new temporary folder named after `prefix` as `*root`, with an
/// empty folder `*root`/work in it as `*work`. Returns false on failure.
bool make_scratch_folder(const std::string& prefix, fs::path* root, fs::path* work);

/// Removes what make_scratch_folder made, whatever the tests left in it,
/// a work folder without write access included.
void remove_scratch_folder(const fs::path& root, const fs::path& work);

/// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder);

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
  bool closed_output = false;               // standard output a pipe nobody reads
};

class E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    command_ = env_or("PAREX_COMMAND", "");
    ASSERT_FALSE(command_.empty()) << "PAREX_COMMAND is not set";
    command_ = fs::absolute(command_).string();
    ASSERT_TRUE(make_scratch_folder("parex-e2e", &root_, &work_));
  }

  void TearDown() override {
    for (const WineTrap& trap : wine_traps_) restore_wine_device(trap);
    remove_scratch_folder(root_, work_);
  }

  // The host's path of the file that the program names `name` in the work
  // directory.
  std::string path(const std::string& name) const {
    return (work_ / host_name(name, name_code_page())).string();
  }

  // The host's path of the file that the program creates under the UTF-8
  // name `name` (--unicode): natively its bytes; a Windows build creates the
  // name through the wide file API, and Wine stores it on the host in UTF-8.
  std::string utf8_path(const std::string& name) const { return (work_ / name).string(); }

  void put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(write_file(path(name), bytes));
  }

  std::string get(const std::string& name) const { return get_at(path(name)); }

  void put_utf8(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(write_file(utf8_path(name), bytes));
  }

  std::string get_utf8(const std::string& name) const { return get_at(utf8_path(name)); }

  std::string get_at(const std::string& host_path) const {
    std::string bytes;
    EXPECT_TRUE(read_file(host_path, &bytes)) << host_path;
    return bytes;
  }

  // The names in the work directory, sorted.
  std::vector<std::string> listing() const { return names_in(work_); }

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

    // One deadline for the whole run: a program that hangs is killed, whether
    // it hangs holding the terminal open or after closing it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string terminal_output;
    if (terminal_fd >= 0) terminal_output = drain(terminal_fd, deadline);
    Outcome outcome;
    outcome.status = wait_with_deadline(pid, deadline);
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
  // its bytes there instead of on real hardware. The prefix is the test
  // suite's own: a link it already has for the device is re-pointed and put
  // back at TearDown. Returns the file, or nothing when the prefix is unknown
  // or its device is something other than a link.
  std::optional<fs::path> trap_wine_device(const std::string& device) {
    const std::string prefix = env_or("WINEPREFIX", "");
    if (prefix.empty()) return std::nullopt;
    const fs::path link = fs::path(prefix) / "dosdevices" / device;
    const fs::path trap = root_ / ("device-" + device);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(link, error);
    std::optional<fs::path> original;
    if (fs::is_symlink(status)) {
      original = fs::read_symlink(link, error);
      if (error) return std::nullopt;
    } else if (status.type() != fs::file_type::not_found) {
      return std::nullopt;
    }
    if (!write_file(trap.string(), "") || !point_wine_device(link, trap)) return std::nullopt;
    wine_traps_.push_back({link, original});
    return trap;
  }

  // Reports a device case that cannot be fed: a failure where the Windows
  // tests are required (as in CI), else a line in the test's output.
  static void report_unfed_device(const std::string& name) {
    if (!env_or("PAREX_REQUIRE_WINDOWS_TESTS", "").empty()) {
      ADD_FAILURE() << "the device of " << name << " cannot be redirected to a file";
    } else {
      std::cout << "not fed, its device cannot be redirected: " << name << "\n";
    }
  }

  /// A device link of the Wine prefix that this test re-pointed.
  struct WineTrap {
    fs::path link;
    std::optional<fs::path> original;  // its target before, if it had one
  };

  std::string command_;
  fs::path root_;
  fs::path work_;
  std::vector<WineTrap> wine_traps_;

 private:
  // Makes `link` name `target`: a new link beside it, renamed over it, so the
  // device names its old target or the new one at every moment.
  static bool point_wine_device(const fs::path& link, const fs::path& target) {
    const fs::path made = link.string() + ".parex-new";
    std::error_code error;
    fs::remove(made, error);
    fs::create_symlink(target, made, error);
    if (!error) fs::rename(made, link, error);
    if (!error) return true;
    fs::remove(made, error);
    return false;
  }

  // Puts back the prefix's own link of a device, or removes the test's link
  // where the prefix had none.
  static void restore_wine_device(const WineTrap& trap) {
    std::error_code error;
    if (!trap.original) {
      fs::remove(trap.link, error);
      EXPECT_FALSE(error) << "cannot remove " << trap.link;
    } else {
      EXPECT_TRUE(point_wine_device(trap.link, *trap.original))
          << "cannot restore " << trap.link << " -> " << *trap.original;
    }
  }

  [[noreturn]] void exec_child(const std::string& file, const std::vector<std::string>& argv,
                               const RunOptions& options, const std::string& out_path,
                               const std::string& err_path) {
    if (::chdir(work_.c_str()) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (options.closed_output) {
      int ends[2];
      if (::pipe(ends) != 0 || ::close(ends[0]) != 0 || ::dup2(ends[1], 1) < 0) ::_exit(126);
    } else if (!options.terminal) {
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    }
    if (options.locale && ::setenv("LC_ALL", options.locale->c_str(), 1) != 0) ::_exit(126);
    if (options.file_size_limit) {
      // The program itself makes writes past the limit fail with EFBIG rather
      // than end it; an emulator in front of it may not, so it gets the
      // signal ignored from here.
      if (!env_or("PAREX_COMMAND_PREFIX", "").empty()) ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    ::execvp(file.c_str(), raw.data());
    ::_exit(127);
  }

  // Reads the terminal until the program closes it or the deadline passes.
  static std::string drain(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;  // wait_with_deadline kills it
      pollfd ready{fd, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) break;
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // EIO once the program has closed the terminal
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  // Waits for the program; kills it and fails the test if it hangs.
  static int wait_with_deadline(pid_t pid, std::chrono::steady_clock::time_point deadline) {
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

}  // namespace parex::e2e

#endif  // PAREX_TESTS_E2E_HARNESS_H_

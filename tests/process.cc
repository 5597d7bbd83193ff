#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "archive_builder.h"

namespace parex::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// In the child: standard input, output and error as `process` asks.
bool set_streams(const Process& process, const std::string& out_path, const std::string& err_path) {
  if (!process.terminal || !process.terminal_input) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0) return false;
  }
  if (process.terminal && process.errors_on_terminal) {
    // forkpty made both the terminal; standard output may be closed still.
    return !process.closed_standard_output || ::close(1) == 0;
  }
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err < 0 || ::dup2(err, 2) < 0) return false;
  if (process.closed_output) {
    int ends[2];
    return ::pipe(ends) == 0 && ::close(ends[0]) == 0 && ::dup2(ends[1], 1) >= 0;
  }
  if (process.closed_streams) return ::close(1) == 0 && ::close(2) == 0;
  if (process.closed_standard_output) return ::close(1) == 0;
  if (process.output_into) {
    const Redirect how = process.output_into->how;
    const int flags = how == Redirect::kTruncate ? O_WRONLY | O_TRUNC
                      : how == Redirect::kAppend ? O_WRONLY | O_APPEND
                                                 : O_RDWR;
    const int into = ::open(process.output_into->name.c_str(), flags | O_CREAT, 0600);
    return into >= 0 && ::dup2(into, 1) >= 0 && (into == 1 || ::close(into) == 0);
  }
  if (process.terminal) return true;  // forkpty made it the terminal
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0 || ::dup2(out, 1) < 0) return false;
  return !process.merged_streams || ::dup2(out, 2) >= 0;
}

bool set_limit(int resource, std::optional<rlim_t> value) {
  if (!value) return true;
  const rlimit limit{*value, *value};
  return ::setrlimit(resource, &limit) == 0;
}

// In the child: the environment, limits and user `process` asks for.
bool set_conditions(const Process& process) {
  for (const auto& [name, value] : process.environment) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) return false;
  }
  if (process.ignore_file_size_signal) ::signal(SIGXFSZ, SIG_IGN);
  if (process.fixed_address_layout && ::personality(ADDR_NO_RANDOMIZE) < 0) return false;
  if (!set_limit(RLIMIT_FSIZE, process.file_size_limit) ||
      !set_limit(RLIMIT_STACK, process.stack_limit)) {
    return false;
  }
  if (!process.user) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(process.user->gid) == 0 &&
         ::setuid(process.user->uid) == 0;
}

[[noreturn]] void exec_child(const Process& process, int program, const std::string& out_path,
                             const std::string& err_path) {
  if (::chdir(process.folder.c_str()) != 0) ::_exit(126);
  if (!set_streams(process, out_path, err_path) || !set_conditions(process)) ::_exit(126);
  std::vector<char*> argv;
  for (const std::string& word : process.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  if (program >= 0) {
    ::fexecve(program, argv.data(), environ);
  } else {
    ::execvp(process.file.c_str(), argv.data());
  }
  ::_exit(127);
}

// Reads the terminal until the program closes it or the deadline passes;
// types a key once it has shown `key_after` (unless that is empty).
std::string drain(int fd, const std::string& key_after, Clock::time_point deadline) {
  std::string bytes;
  bool typed = key_after.empty();
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;  // wait_with_deadline kills it
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the program has closed the terminal
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (!typed && bytes.find(key_after) != std::string::npos) typed = ::write(fd, "x", 1) == 1;
  }
  return bytes;
}

// Waits for the program; kills it and fails the test if it hangs.
int wait_with_deadline(pid_t pid, Clock::time_point deadline) {
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wait_status, 0);
      ADD_FAILURE() << "the program hung and was killed";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace

bool find_unprivileged_user(User* user) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return false;
  *user = {nobody->pw_uid, nobody->pw_gid};
  return true;
}

Outcome run_process(const Process& process) {
  int program = -1;
  if (process.user) {
    program = ::open(process.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (program < 0) {
      ADD_FAILURE() << "cannot open " << process.file;
      return {};
    }
  }
  const std::string out_path = (process.capture / "stdout").string();
  const std::string err_path = (process.capture / "stderr").string();
  int terminal_fd = -1;
  pid_t pid;
  if (process.terminal) {
    // A raw terminal passes the program's bytes through unchanged.
    termios raw_mode{};
    ::cfmakeraw(&raw_mode);
    pid = ::forkpty(&terminal_fd, nullptr, &raw_mode, nullptr);
  } else {
    pid = ::fork();
  }
  if (pid == 0) exec_child(process, program, out_path, err_path);
  if (program >= 0) ::close(program);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << process.file;
    return {};
  }
  // One deadline for the whole run: a program that hangs is killed, whether
  // it hangs holding the terminal open or after closing it.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  Outcome outcome;
  if (terminal_fd >= 0) outcome.out = drain(terminal_fd, process.type_key_after, deadline);
  outcome.status = wait_with_deadline(pid, deadline);
  if (terminal_fd >= 0) {
    ::close(terminal_fd);
  } else if (!process.output_into) {
    builder::read_file(out_path, &outcome.out);
  }
  if (!(process.terminal && process.errors_on_terminal)) builder::read_file(err_path, &outcome.err);
  return outcome;
}

}  // namespace parex::e2e

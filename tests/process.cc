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

// The copies that runs as another user read instead of the build's files:
// one folder of this test process's own under the temporary folder, open to
// every user, removed when the process ends.
struct ReadableCopies {
  std::filesystem::path folder;
  std::vector<std::pair<std::string, std::string>> made;  // original, copy
  ~ReadableCopies() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

// Lets every user read the file, or search and read the folder, at `path`.
void open_to_all(const std::filesystem::path& path, std::error_code& error) {
  namespace fs = std::filesystem;
  const fs::perms wanted = fs::is_directory(path) ? fs::perms(0755) : fs::perms(0644);
  fs::permissions(path, wanted, fs::perm_options::add, error);
}

// A copy of the file or folder `path` that any user may read, made once.
// Another user cannot reach the build's own files where the checkout lies
// in a home of mode 0700 (/root): a library it preloads or a locale it loads
// must be handed to it from where it may look. Empty if none can be made.
std::string readable_copy(const std::string& path) {
  namespace fs = std::filesystem;
  static ReadableCopies copies;
  for (const auto& [original, copy] : copies.made) {
    if (original == path) return copy;
  }
  std::error_code error;
  if (copies.folder.empty()) {
    std::string pattern = (fs::temp_directory_path() / "parex-readable-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    copies.folder = pattern;
  }
  const fs::path holder = copies.folder / std::to_string(copies.made.size());
  const fs::path copy = holder / fs::path(path).filename();
  fs::create_directories(holder, error);
  for (const fs::path& folder : {copies.folder, holder}) {
    if (!error) open_to_all(folder, error);
  }
  if (!error) fs::copy(path, copy, fs::copy_options::recursive, error);
  if (!error) open_to_all(copy, error);
  if (!error && fs::is_directory(copy)) {
    for (auto it = fs::recursive_directory_iterator(copy, error); !error && it != fs::end(it);
         it.increment(error)) {
      open_to_all(it->path(), error);
    }
  }
  if (error) return {};
  copies.made.emplace_back(path, copy.string());
  return copy.string();
}

// The environment `process` runs in. The loader splits LD_PRELOAD at
// spaces and colons, so the library it names is handed over as a copy
// under a path without them (a checkout may lie in any folder); as another
// user, so is the locale folder LOCPATH names, where that user may read it.
std::vector<std::pair<std::string, std::string>> environment_of(const Process& process) {
  auto environment = process.environment;
  for (auto& [name, value] : environment) {
    if (name != "LD_PRELOAD" && !(name == "LOCPATH" && process.user)) continue;
    const std::string copy = readable_copy(value);
    if (copy.empty()) {
      ADD_FAILURE() << "cannot make a copy of " << value << " for " << name;
    } else {
      value = copy;
    }
  }
  return environment;
}

// In the child: the environment, limits and user `process` asks for.
bool set_conditions(const Process& process,
                    const std::vector<std::pair<std::string, std::string>>& environment) {
  for (const auto& [name, value] : environment) {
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

[[noreturn]] void exec_child(const Process& process,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             int program, const std::string& out_path,
                             const std::string& err_path) {
  if (::chdir(process.folder.c_str()) != 0) ::_exit(126);
  if (!set_streams(process, out_path, err_path) || !set_conditions(process, environment)) {
    ::_exit(126);
  }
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
  const auto environment = environment_of(process);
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
  if (pid == 0) exec_child(process, environment, program, out_path, err_path);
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

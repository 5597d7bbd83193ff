// Runs a program for a test as a separate process and collects what it
// wrote: the one process spawner of the end-to-end and fault tests.
#ifndef PAREX_TESTS_PROCESS_H_
#define PAREX_TESTS_PROCESS_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parex::e2e {

/// What a run left behind.
struct Outcome {
  int status = -1;  ///< exit status, or -1 if the program did not exit normally
  std::string out;
  std::string err;
};

/// A user to run a program as.
struct User {
  uid_t uid = 0;
  gid_t gid = 0;
};

/// The user that unprivileged runs become when the tests run as root
/// (nobody). Returns false if the system has none.
bool find_unprivileged_user(User* user);

/// How standard output is opened on a file, as the shell's redirections do.
enum class Redirect {
  kTruncate,   ///< `> FILE`: created, or cut to length 0
  kAppend,     ///< `>> FILE`: writes go to its end
  kReadWrite,  ///< `1<> FILE`: writes go over its first bytes
};

/// Standard output on a file of the process's folder.
struct OutputInto {
  std::string name;  ///< relative to the folder
  Redirect how;
};

/// How to start one process. Standard input is /dev/null, unless it is the
/// terminal (`terminal_input`).
struct Process {
  std::string file;               ///< the program; searched on PATH unless it holds a slash
  std::vector<std::string> argv;  ///< argv[0] first
  std::filesystem::path folder;   ///< its current folder
  /// Where its standard output and error are kept, as the files "stdout" and
  /// "stderr": files rather than pipes, which helpers of an emulator may hold
  /// open long after the program has ended.
  std::filesystem::path capture;
  bool terminal = false;            ///< standard output on a raw pseudo-terminal
  bool errors_on_terminal = false;  ///< with `terminal`, standard error on it too
  bool terminal_input = false;      ///< with `terminal`, standard input on it too
  /// With `terminal`: once it has shown these bytes, a key ("x") is typed
  /// there, once. Empty: nothing is typed.
  std::string type_key_after;
  bool closed_output = false;             ///< standard output a pipe nobody reads
  bool closed_streams = false;            ///< standard output and error closed
  bool closed_standard_output = false;    ///< standard output closed, error kept (on the
                                          ///< terminal with `errors_on_terminal`)
  std::optional<OutputInto> output_into;  ///< standard output on this file; the Outcome's
                                          ///< `out` then stays empty
  bool merged_streams = false;            ///< standard error into standard output's file, as 2>&1
  std::optional<rlim_t> file_size_limit;  ///< RLIMIT_FSIZE
  std::optional<rlim_t> stack_limit;      ///< RLIMIT_STACK
  bool ignore_file_size_signal = false;   ///< SIGXFSZ ignored from the start
  /// Its address space laid out without randomization (see E2E::run).
  bool fixed_address_layout = false;
  std::vector<std::pair<std::string, std::string>> environment;  ///< set for it
  /// Run as this user. The program is opened before, so the user needs no
  /// access to the folders on its path; the folder that LOCPATH names
  /// reaches it as a copy it may read (as the library that LD_PRELOAD names
  /// always does: see environment_of).
  std::optional<User> user;
};

/// Runs `process` to its end and returns what it left. A program that hangs
/// is killed after 30 s and fails the test.
Outcome run_process(const Process& process);

}  // namespace parex::e2e

#endif  // PAREX_TESTS_PROCESS_H_

/*
 * Composes shell command lines from quoted words, runs them through popen and returns their output
 * and exit status. Both run_into_pipe and parsed_by_python go through read_command, which captures
 * standard output alone, so anything else passes through a ScratchFile that lives until they
 * return.
 */
#include "e2e_shell.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace parex::e2e {

namespace {

// A temporary file of this test's own, removed when it goes out of scope.
struct ScratchFile {
  ScratchFile() {
    std::string pattern = (fs::temp_directory_path() / "parex-e2e-shell-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    EXPECT_GE(fd, 0);
    // mkstemp has put the real name into `pattern` and created the file; only that name is needed
    // from here on.
    if (fd >= 0) ::close(fd);
    path = pattern;
  }
  ~ScratchFile() {
    // With an error code, remove does not throw, which would end the process from a destructor.
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  std::string path;
};

}  // namespace

std::string quoted(const std::string& bytes) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and reopens them:
  // a'b becomes 'a'\''b'.
  for (const char c : bytes) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string plain_lines(const std::string& out) {
  const std::string newline = text("\n");
  std::string plain;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find(newline, at);
    // On a last line without a newline `end` is npos, and substr stops at the end of the text.
    plain += out.substr(at, end - at);
    if (end == std::string::npos) break;
    plain += "\n";
    at = end + newline.size();
  }
  return plain;
}

std::string command_line_of_program() {
  // An emulator runs without address space randomization, as E2E::run runs
  // it (e2e_harness.cc says why).
  std::string line = settings().command_prefix.empty() ? "" : "setarch \"$(uname -m)\" -R ";
  for (const std::string& word : settings().command_prefix) line += quoted(word) + " ";
  return line + quoted(settings().command);
}

std::string read_command(const std::string& line, int* status) {
  std::string bytes;
  std::FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "popen failed";
    *status = -1;
    return bytes;
  }
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    bytes.append(buffer, got);
  }
  // pclose waits for the command; one ended by a signal has no exit status and gives -1.
  const int wait_status = ::pclose(pipe);
  *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return bytes;
}

Outcome run_into_pipe(const fs::path& folder, const Args& args) {
  const ScratchFile err;
  // A failed cd keeps the program from running in another folder; exec lets it take the shell's
  // place, so the status is its own.
  std::string line = "cd " + quoted(folder.string()) + " && exec " + command_line_of_program();
  for (const std::string& word : args) {
    line += ' ';
    line += quoted(word);
  }
  line += " 2>";
  line += quoted(err.path);
  line += " </dev/null";
  Outcome outcome;
  outcome.out = read_command(line, &outcome.status);
  read_file(err.path, &outcome.err);
  return outcome;
}

std::string parsed_by_python(const std::string& json) {
  const ScratchFile file;
  EXPECT_TRUE(write_file(file.path, plain_lines(json)));
  // The piece after the last newline is dropped, so the assert first makes sure that it is empty.
  const std::string script =
      "import json, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "assert data.endswith(b'\\n') or not data\n"
      "for raw in data.split(b'\\n')[:-1]:\n"
      "    print(json.dumps(json.loads(raw.decode('utf-8'))))\n";
  int status = -1;
  const std::string out =
      read_command("python3 -c " + quoted(script) + " " + quoted(file.path), &status);
  EXPECT_EQ(status, 0) << "python3 could not parse:\n" << json;
  return out;
}

}  // namespace parex::e2e

// What the end-to-end cases run through a shell: the program with its
// standard output into a pipe, as a reader such as `less` takes it, and
// Python's strict reading of JSON Lines.
#ifndef PAREX_TESTS_E2E_SHELL_H_
#define PAREX_TESTS_E2E_SHELL_H_

#include <string>

#include "e2e_harness.h"

namespace parex::e2e {

/// `bytes` in single quotes for the shell.
std::string quoted(const std::string& bytes);

/// Text with each line's CR LF of the program's text streams as LF.
std::string plain_lines(const std::string& out);

/// The program as the harness runs it: PAREX_COMMAND after the words of
/// PAREX_COMMAND_PREFIX.
std::string command_line_of_program();

/// Everything a shell command writes on its standard output; its exit status
/// into `*status`.
std::string read_command(const std::string& line, int* status);

/// Runs the program with `args` in `folder`, its standard output into a pipe
/// that this test reads, as a reader such as `less` does.
Outcome run_into_pipe(const fs::path& folder, const Args& args);

/// Each line of `json` parsed by Python's json module (strict: no raw
/// control characters, valid UTF-8 only) and written again by it, keys in
/// their order and every character past ASCII escaped.
std::string parsed_by_python(const std::string& json);

}  // namespace parex::e2e

#endif  // PAREX_TESTS_E2E_SHELL_H_

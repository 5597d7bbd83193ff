// The harness of the end-to-end tests: runs the built program in a fresh
// temporary folder and collects what it leaves behind. The settings come
// from the environment (e2e_settings.h).
#ifndef PAREX_TESTS_E2E_HARNESS_H_
#define PAREX_TESTS_E2E_HARNESS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "e2e_settings.h"
#include "process.h"
#include "wine_devices.h"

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
/// The two messages in UTF-8, as --unicode and a UTF-8 terminal get them.
extern const std::string kCannotOpenUtf8;
extern const std::string kWriteFailedUtf8;

/// The arguments of a run.
using Args = std::vector<std::string>;

/// `args` with `last` added at its end.
Args with(Args args, const std::string& last);

/// The words of `args`, each in brackets, for a failure message.
std::string where(const Args& args);

/// The listing line of an entry shown as `shown`, whose name has `bytes`
/// bytes in the archive, as the program formats it (before text()).
std::string listing_line(const std::string& shown, std::size_t bytes, std::uint32_t start,
                         std::uint32_t size);

/// The listing line of an entry named `name`, shown as its bytes.
std::string listing_line(const std::string& name, std::uint32_t start, std::uint32_t size);

/// Text as the program's text streams write it.
std::string text(std::string s);

/// True when the program sees its name exactly as it was invoked; an emulator
/// may hand it a path of its own instead.
bool exact_program_name();

/// True when the program is a Windows build.
bool windows_target();

/// An expectation that differs between the targets: one column of a table
/// for each.
template <typename T>
struct PerTarget {
  T native;
  T windows;
};

/// The column of `expected` for the target under test.
template <typename T>
const T& on_target(const PerTarget<T>& expected) {
  return windows_target() ? expected.windows : expected.native;
}

/// What a target does with an entry's name.
enum class Fate {
  kCreated,  ///< its file is created
  kRefused,  ///< refused as a file that cannot be created: the run ends
};

/// The name under which the host stores a file that the program created as
/// `name`: converted from `code_page` to UTF-8, or unchanged without one.
std::string host_name(const std::string& name, const std::string& code_page);

/// The command-line argument that reaches the program as the byte string
/// `bytes`: under Wine, arguments are host text that Wine converts into the
/// program's code page.
std::string host_argument(const std::string& bytes);

/// What a terminal shows of `bytes` that the target wrote to it, in a form
/// to compare: the bytes themselves natively. A Windows console host draws
/// the program's text with control sequences of its own and moves over
/// spaces, so there those sequences and spaces are left out.
std::string on_screen(const std::string& bytes);

/// `bytes` as a terminal of neither UTF-8 nor code page 932 is given them:
/// each byte outside printable ASCII as '?', but for the newlines of lines.
std::string printable_ascii_only(std::string bytes);

/// Removes the temporary folder `*root` made before (if any) and makes a new
/// one named after `prefix`, with an empty folder `*root`/work in it as
/// `*work`. Returns false on failure.
bool renew_scratch_folder(const std::string& prefix, fs::path* root, fs::path* work);

/// Removes what renew_scratch_folder made, whatever the tests left in it,
/// a work folder without write access included.
void remove_scratch_folder(const fs::path& root, const fs::path& work);

/// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder);

/// Expects `folder` to hold exactly the files of `want`, byte for byte.
void expect_files(const fs::path& folder, const std::map<std::string, std::string>& want);

struct RunOptions {
  std::optional<std::string> program_name;  // argv[0], when not the command itself
  std::optional<rlim_t> file_size_limit;    // RLIMIT_FSIZE for the program
  bool terminal = false;                    // standard output on a pseudo-terminal
  bool errors_on_terminal = false;          // with `terminal`, standard error on it too
  bool terminal_input = false;              // with `terminal`, standard input on it too
  std::string type_key_after;               // with `terminal`, type a key once this shows
  std::optional<std::string> command;       // run in place of PAREX_COMMAND
  std::optional<std::string> locale;        // LC_ALL for the program
  bool closed_output = false;               // standard output a pipe nobody reads
  bool closed_streams = false;              // standard output and error closed
  bool closed_standard_output = false;      // standard output closed, error kept (on the
                                            // terminal with errors_on_terminal)
  std::optional<OutputInto> output_into;    // standard output on a file of the work folder
                                            // (the Outcome's out empty)
  bool merged_streams = false;              // standard error into standard output, as 2>&1
  std::optional<rlim_t> stack_limit;        // RLIMIT_STACK for the program
  std::vector<std::pair<std::string, std::string>> environment;  // set for the program
  std::optional<User> user;                                      // run as this user
};

class E2E : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Replaces the scratch folder with a new, empty one, so that each case of
  /// a table starts on its own. Returns false on failure.
  bool fresh_scratch();

  /// The host's path of the file that the program names `name` in the work
  /// folder.
  std::string path(const std::string& name) const;

  /// The host's path of the file that the program creates under the UTF-8
  /// name `name` (--unicode): natively its bytes; a Windows build creates the
  /// name through the wide file API, and Wine stores it on the host in UTF-8.
  std::string utf8_path(const std::string& name) const;

  void put(const std::string& name, const std::string& bytes);
  std::string get(const std::string& name) const;
  void put_utf8(const std::string& name, const std::string& bytes);
  std::string get_utf8(const std::string& name) const;
  std::string get_at(const std::string& host_path) const;

  /// The names in the work folder, sorted.
  std::vector<std::string> listing() const;

  /// Runs the program with `args` after its name, in the work folder.
  Outcome run(const std::vector<std::string>& args, const RunOptions& options = {});

  /// For a case whose entry a Windows build opens as the Wine device
  /// `device` (empty: none): points the device at a file of this test and
  /// sets `*trap` to it. Returns false when the case is to be left out
  /// because the device cannot be redirected; that fails the test where the
  /// Windows tests are required (as in CI).
  bool trap_device(const std::string& device, const std::string& name,
                   std::optional<fs::path>* trap);

  fs::path root_;
  fs::path work_;
  WineTraps wine_traps_;
};

}  // namespace parex::e2e

#endif  // PAREX_TESTS_E2E_HARNESS_H_

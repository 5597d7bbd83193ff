// The settings of the end-to-end and fault tests, read from the environment
// once:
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
//                         files of their own (see wine_devices.h)
//   PAREX_NAME_RACER      under Wine, the Windows program that swaps names in
//                         a folder while parex unpacks there (name_racer.cc)
//   PAREX_REQUIRE_WINDOWS_TESTS  set: a device case that cannot be pointed at
//                         such a file fails instead of being left out
//   ASAN_OPTIONS          a sanitized program's options, which a run with a
//                         preloaded library extends
#ifndef PAREX_TESTS_E2E_SETTINGS_H_
#define PAREX_TESTS_E2E_SETTINGS_H_

#include <string>
#include <vector>

namespace parex::e2e {

/// The environment as the tests see it.
struct Settings {
  std::string command;                      ///< absolute; empty when PAREX_COMMAND is unset
  std::vector<std::string> command_prefix;  ///< its words; empty: the program runs directly
  bool crlf = false;
  bool windows = false;
  std::string name_code_page;  ///< empty: names are stored as given
  std::string wine_prefix;     ///< empty: unknown
  std::string name_racer;      ///< empty: none was built
  bool require_windows_tests = false;
  std::string asan_options;
};

/// The settings, read from the environment at the first call.
const Settings& settings();

}  // namespace parex::e2e

#endif  // PAREX_TESTS_E2E_SETTINGS_H_

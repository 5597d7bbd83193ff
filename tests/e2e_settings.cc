/*
 * Turns the environment into one Settings object, built on the first call of settings() and shared
 * by later callers, so variables changed afterwards go unnoticed.
 */
#include "e2e_settings.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace parex::e2e {

namespace {

// The environment variable `name`, or "" when it is not set.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Quotes do not group: `run "a b"` gives three words.
std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

Settings read_settings() {
  Settings read;
  read.command = env("PAREX_COMMAND");
  // Made absolute because the program runs in a scratch folder; left empty when unset, which
  // Fault::SetUp checks for.
  if (!read.command.empty()) read.command = std::filesystem::absolute(read.command).string();
  read.command_prefix = split_words(env("PAREX_COMMAND_PREFIX"));
  read.crlf = env("PAREX_NEWLINE") == "crlf";
  read.windows = env("PAREX_TARGET") == "windows";
  read.name_code_page = env("PAREX_NAME_CODE_PAGE");
  read.wine_prefix = env("WINEPREFIX");
  read.name_racer = env("PAREX_NAME_RACER");
  // Any non-empty value counts, even "0".
  read.require_windows_tests = !env("PAREX_REQUIRE_WINDOWS_TESTS").empty();
  read.asan_options = env("ASAN_OPTIONS");
  return read;
}

}  // namespace

const Settings& settings() {
  static const Settings read = read_settings();
  return read;
}

}  // namespace parex::e2e

#include "e2e_harness.h"

namespace parex::e2e {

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

bool make_scratch_folder(const std::string& prefix, fs::path* root, fs::path* work) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  *root = pattern;
  *work = *root / "work";
  std::error_code error;
  return fs::create_directory(*work, error);
}

void remove_scratch_folder(const fs::path& root, const fs::path& work) {
  std::error_code ignored;
  if (!work.empty()) fs::permissions(work, fs::perms::owner_all, fs::perm_options::add, ignored);
  if (!root.empty()) fs::remove_all(root, ignored);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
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

bool windows_target() { return env_or("PAREX_TARGET", "") == "windows"; }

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

std::string name_code_page() { return env_or("PAREX_NAME_CODE_PAGE", ""); }

std::string host_argument(const std::string& bytes) { return host_name(bytes, name_code_page()); }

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

}  // namespace parex::e2e

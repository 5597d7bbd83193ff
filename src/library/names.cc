#include "library/names.h"

#include "platform/platform.h"

namespace parex {

namespace {

// The check of the archive's bytes that holds on every system, read as code
// page 932 whatever the system's own code page.
bool is_plain_cp932_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // No code page 932 character has a slash or a colon as its second byte, so
  // a lead byte never shields them: the file system would read a separator.
  if (name.find_first_of("/:") != std::string_view::npos) return false;
  // The byte after a lead byte is part of its character, even a 0x5C.
  for (std::size_t i = 0, length = 1; i < name.size(); i += length) {
    length = cp932_character_length(name, i);
    if (length == 1 && name[i] == '\\') return false;
  }
  return true;
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  return is_plain_cp932_name(name) && !is_reserved_name(name, NameEncoding::kSystem);
}

bool is_plain_unicode_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
  return !is_reserved_name(name, NameEncoding::kUtf8);
}

bool is_creatable_name(const ShownEntry& entry) {
  const std::string_view bytes = entry_name(entry.entry);
  if (!entry.decoded) return is_plain_file_name(bytes);
  // A decoded name reaches the system as Unicode, never in its byte code
  // page: the system's reading of the decoded form is the one that counts.
  // The bytes' check of code page 932 holds for names of that code page; a
  // name of another (--encoding) is checked in its Unicode form alone.
  const bool bytes_pass = entry.code_page != TextCodePage::kCp932 || is_plain_cp932_name(bytes);
  return bytes_pass && is_plain_unicode_name(shown_name_text(entry.shown));
}

// A file named "-c" in a folder is a trap for the next `parex *` there:
// the shell hands the name over as a word, and the word reads as -c. Only
// the first byte counts, and it is ASCII, so a name decoded with -U begins
// with the same byte as its code page 932 bytes.
bool name_reads_as_option(std::string_view name) { return !name.empty() && name.front() == '-'; }

namespace {

char folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `name` without the dots and spaces at its end.
std::string_view without_trailing_dots(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

}  // namespace

bool may_be_one_name(std::string_view a, std::string_view b) {
  a = without_trailing_dots(a);
  b = without_trailing_dots(b);
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (folded(a[k]) != folded(b[k])) return false;
  }
  return true;
}

bool is_same_created_name(std::string_view a, std::string_view b, bool unicode) {
  return same_file_name(a, b, encoding_of(unicode));
}

}  // namespace parex

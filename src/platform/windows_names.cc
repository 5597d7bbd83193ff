// The file names that Windows reads as something other than a plain file of
// the current directory: a pure check over UTF-16 text. It stands apart from
// platform_windows.cc so that the tests of every build can run it.
#include <algorithm>
#include <array>

#include "platform/windows_names.h"

namespace parex {

namespace {

// ASCII letters only: Windows compares device names without regard to case,
// and no other character folds onto the letters these names use.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool equals_ignoring_case(std::u16string_view text, std::u16string_view upper_case) {
  if (text.size() != upper_case.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (upper(text[i]) != upper_case[i]) return false;
  }
  return true;
}

// 1 to 9, or the superscript digits 1, 2 and 3 that Windows counts as well
// (code page 1252 has them as single bytes).
bool is_port_digit(char16_t c) {
  return (c >= u'1' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

// Characters that Windows allows in no file name (besides the separators
// and the colon): control characters and the wildcard and redirection ones.
bool is_forbidden_character(char16_t c) {
  return c < u' ' || std::u16string_view(u"<>\"|?*").find(c) != std::u16string_view::npos;
}

bool is_device_name(std::u16string_view name) {
  // The device is named by what stands before the first dot, less the spaces
  // at its end: "NUL.TXT", "nul .x.y" and "NUL." all open NUL.
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);

  constexpr std::array<std::u16string_view, 4> kDevices = {u"CON", u"PRN", u"AUX", u"NUL"};
  for (const std::u16string_view device : kDevices) {
    if (equals_ignoring_case(base, device)) return true;
  }
  return base.size() == 4 &&
         (equals_ignoring_case(base.substr(0, 3), u"COM") ||
          equals_ignoring_case(base.substr(0, 3), u"LPT")) &&
         is_port_digit(base[3]);
}

}  // namespace

bool is_reserved_windows_name(std::u16string_view name) {
  return name.find_first_of(u"\\/:") != std::u16string_view::npos ||
         std::any_of(name.begin(), name.end(), is_forbidden_character) ||
         windows_stored_name(name).empty() || is_device_name(name);
}

std::u16string_view windows_stored_name(std::u16string_view name) {
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.remove_suffix(1);
  return name;
}

}  // namespace parex

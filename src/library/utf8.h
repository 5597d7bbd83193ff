// Reading UTF-8 text one character at a time, for the name patterns under
// --unicode and the JSON listing, which must tell well-formed characters
// from stray bytes.
#ifndef PAREX_LIBRARY_UTF8_H_
#define PAREX_LIBRARY_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace parex {

/// One character read from UTF-8 text.
struct Utf8Char {
  std::uint32_t scalar;  ///< its Unicode scalar value; 0 when `length` is 0
  std::size_t length;    ///< its bytes; 0 if the bytes at that place are no character
};

/// Reads the character that begins at byte `at` of `text` (`at` < its size).
/// A byte that begins no well-formed character (a stray continuation byte,
/// a sequence cut short, an overlong form, a surrogate or a value past
/// U+10FFFF) gives length 0.
Utf8Char utf8_char_at(std::string_view text, std::size_t at);

}  // namespace parex

#endif  // PAREX_LIBRARY_UTF8_H_

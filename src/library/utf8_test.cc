#include "library/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace parex {
namespace {

TEST(Utf8CharAt, Table) {
  struct Case {
    std::string text;
    std::size_t at;
    std::uint32_t scalar;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", 0, 0x41, 1},
      {std::string("\0", 1), 0, 0, 1},
      {"\x7F", 0, 0x7F, 1},
      {"\xC2\x80", 0, 0x80, 2},
      {"x\xE3\x82\xBD", 1, 0x30BD, 3},
      {"\xEF\xBF\xBD", 0, 0xFFFD, 3},
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
      // Stray continuation byte, bytes that begin nothing.
      {"\x80", 0, 0, 0},
      {"\xFF", 0, 0, 0},
      {"\xF5\x80\x80\x80", 0, 0, 0},
      // Overlong forms.
      {"\xC0\xAF", 0, 0, 0},
      {"\xC1\xBF", 0, 0, 0},
      {"\xE0\x9F\xBF", 0, 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0, 0},
      // Surrogates and past U+10FFFF.
      {"\xED\xA0\x80", 0, 0, 0},
      {"\xF4\x90\x80\x80", 0, 0, 0},
      // Cut short by the end of the text or by a byte that does not continue.
      {"\xE3\x82", 0, 0, 0},
      {"\xE3\x82"
       "A",
       0, 0, 0},
      {"\xE3\x82\xBD", 1, 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Char got = utf8_char_at(c.text, c.at);
    EXPECT_EQ(got.scalar, c.scalar) << testing::PrintToString(c.text);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace parex

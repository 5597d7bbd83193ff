#include "extractor/unicode_names.h"

#include <gtest/gtest.h>

#include <string>

namespace parex {
namespace {

const std::string kFffd = std::string(kReplacementCharacter);

std::string decoded(std::string_view name) {
  ShownName shown;
  decode_cp932_name(name, &shown);
  EXPECT_EQ(shown.bytes[shown.length], '\0');
  return std::string(shown.bytes, shown.length);
}

TEST(DecodeCp932Name, Table) {
  ASSERT_TRUE(cp932_conversion_available());
  struct Case {
    std::string name;
    std::string utf8;
  };
  const Case cases[] = {
      {"", ""},
      {"ALPHA.TXT", "ALPHA.TXT"},
      // Two-byte characters, one with 0x5C as its second byte.
      {"\x83\x5C\x83\x74.TXT", "\u30BD\u30D5.TXT"},
      {"\x82\xA0", "\u3042"},
      {"\x88\x9F", "\u4E9C"},
      // Half-width katakana are single bytes.
      {"\xB1\xB2", "\uFF71\uFF72"},
      // 0x5C alone decodes to a backslash, 0x7E to a tilde: the name check
      // refuses the former before and after decoding.
      {"A\\", "A\\"},
      {"~", "~"},
      // FULLWIDTH REVERSE SOLIDUS is no separator.
      {"\x81\x5F", "\uFF3C"},
      // Bytes that begin no character: one U+FFFD each.
      {"A\x80", "A" + kFffd},
      {"\xA0", kFffd},
      {"\xFD\xFE\xFF", kFffd + kFffd + kFffd},
      // A lead byte at the end, or before a byte that cannot follow it: the
      // pair stays one unit, as in the name check, two U+FFFD for two bytes.
      {"A\x83", "A" + kFffd},
      {"\x83\x7F"
       "B",
       kFffd + kFffd + "B"},
      {"\x83\x3A", kFffd + kFffd},
      // A well-formed pair that the converter does not know.
      {"\x85\x40", kFffd + kFffd},
      // Control bytes pass: the listing masks them on a terminal.
      {"\x1B[", "\x1B["},
      // Twelve bytes that each become three.
      {std::string(12, '\xB1'),
       [] {
         std::string s;
         for (int i = 0; i < 12; ++i) s += "\uFF71";
         return s;
       }()},
      {std::string(12, '\x80'),
       [] {
         std::string s;
         for (int i = 0; i < 12; ++i) s += kFffd;
         return s;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.name), c.utf8) << c.name;
}

// ASCII is decoded without the converter: each of its bytes comes out as
// the converter makes it, and only text with another byte (0x00 among
// them, which no name may hold) needs the converter at all.
TEST(DecodeCp932Name, AsciiDecodesAsTheConverterDecodesIt) {
  ASSERT_TRUE(cp932_conversion_available());
  for (int value = 0x01; value <= 0x7F; ++value) {
    const char byte = static_cast<char>(value);
    char converted[kMaxUtf8CharLength];
    std::size_t converted_length = 0;
    ASSERT_TRUE(cp932_char_to_utf8({&byte, 1}, converted, &converted_length)) << value;
    char decoded_bytes[8];
    const std::size_t length = decode_cp932_text({&byte, 1}, decoded_bytes, sizeof decoded_bytes);
    EXPECT_EQ(std::string(decoded_bytes, length), std::string(converted, converted_length))
        << value;
    EXPECT_FALSE(needs_cp932_converter({&byte, 1})) << value;
  }
  EXPECT_FALSE(needs_cp932_converter("FILE0001.BIN"));
  EXPECT_TRUE(needs_cp932_converter(std::string_view("A\0", 2)));
  EXPECT_TRUE(needs_cp932_converter("A\x80"));
  EXPECT_TRUE(needs_cp932_converter("\x83\x5C"));
}

TEST(DecodeCp932Name, ShownNameOfAnEntry) {
  ArchiveEntry entry{};
  const std::string name = "\x83\x5C\x80";
  name.copy(entry.name, kMaxNameLength);
  entry.name_length = name.size();
  const ShownName plain = shown_name_of(entry, false);
  EXPECT_EQ(shown_name_text(plain), name);
  EXPECT_EQ(plain.bytes[plain.length], '\0');
  EXPECT_EQ(shown_name_text(shown_name_of(entry, true)), "\u30BD" + kFffd);
}

}  // namespace
}  // namespace parex

#include "extractor/unicode_names.h"

#include <gtest/gtest.h>

#include <string>

#include "extractor/extractor.h"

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

TEST(DecodeCp932Name, MessagesMatchTheirCodePage932Form) {
  // The UTF-8 messages say what the code page 932 ones say, as the system's
  // converter reads them.
  for (const auto& [cp932, utf8] : {std::pair{kCannotOpenMessage, kCannotOpenMessageUtf8},
                                    std::pair{kWriteFailedMessage, kWriteFailedMessageUtf8}}) {
    std::string converted;
    for (std::size_t i = 0; i < cp932.size();) {
      const std::size_t width = static_cast<unsigned char>(cp932[i]) >= 0x80 ? 2 : 1;
      char out[kMaxUtf8CharLength];
      std::size_t length = 0;
      ASSERT_TRUE(cp932_char_to_utf8(cp932.substr(i, width), out, &length));
      converted.append(out, length);
      i += width;
    }
    EXPECT_EQ(converted, utf8);
  }
}

TEST(IsPlainUnicodeName, Table) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"\u30BD\u30D5.TXT", true},
      {"\uFF3C", true},
      {"A" + kFffd, true},
      {"...", true},
      {"", false},
      {".", false},
      {"..", false},
      {"A/B", false},
      {"A\\B", false},
      {"C:X", false},
      {std::string("A\0B", 3), false},
      // A backslash after bytes that a code page 932 reading would take as a
      // lead byte (U+30C1 ends in 0x81) is still a backslash here.
      {"\u30C1\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_unicode_name(c.name), c.plain) << c.name;
}

}  // namespace
}  // namespace parex

#include "library/names.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/archive.h"
#include "library/unicode_names.h"

namespace parex {
namespace {

const std::string kFffd = std::string(kReplacementCharacter);

TEST(IsPlainFileName, Table) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"ALPHA.TXT", true},
      {".TXT", true},
      {"...", true},
      {"", false},
      {".", false},
      {"..", false},
      {"A/B", false},
      {"C:X", false},
      {"A\\B", false},
      {"\\", false},
      // 0x5C as the second byte of a two-byte character is no backslash.
      {"\x83\x5C.TXT", true},
      {"\xE0\x5C", true},
      {"\xFC\x5C", true},
      // A lead byte never shields a slash or a colon.
      {"\x83/", false},
      {"\x83:", false},
      // Bytes that begin no character leave a following backslash standing.
      {"\x80\\", false},
      {"\xA0\\", false},
      {"\xFD\\", false},
      // The byte after a lead byte is consumed: here the second 0x83.
      {"\x83\x83\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_file_name(c.name), c.plain) << c.name;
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

TEST(NameReadsAsOption, Table) {
  struct Case {
    std::string name;
    bool option;
  };
  const Case cases[] = {
      {"-c", true},
      {"-", true},
      {"--force", true},
      {"-\x83\x5C", true},
      // Decoded under -U, the same name begins with the same byte.
      {"-\u30BD", true},
      {"", false},
      {"A-B", false},
      {" -c", false},
      {"\u2010c", false},  // a Unicode hyphen is read as no option
  };
  for (const Case& c : cases) EXPECT_EQ(name_reads_as_option(c.name), c.option) << c.name;
}

// The entry named `bytes`, shown as `shown` (decoded or not): what a
// converter made of the bytes, whatever that was.
bool creatable(std::string_view bytes, std::string_view shown, bool decoded) {
  ShownEntry entry{entry_named(bytes), {}, decoded};
  entry.shown.length = shown.copy(entry.shown.bytes, kMaxShownNameLength);
  entry.shown.bytes[entry.shown.length] = '\0';
  return is_creatable_name(entry);
}

TEST(IsCreatableName, DecodedNamesAreCheckedToo) {
  // The bytes' own check holds with or without decoding.
  EXPECT_TRUE(creatable("\x83\x5C", "\x83\x5C", false));
  EXPECT_TRUE(creatable("\x83\x5C", "\u30BD", true));
  EXPECT_FALSE(creatable("A\\", "A\\", true));
  EXPECT_FALSE(creatable("..", "..", true));
  // A decoded form that holds a separator is refused although the bytes pass.
  EXPECT_FALSE(creatable("\x83\x5C", "A/B", true));
  EXPECT_FALSE(creatable("\x83\x5C", "\\", true));
  EXPECT_TRUE(creatable("\x83\x5C", "\\", false));
}

// Every rule that reads code page 932 cuts its text here: a lead byte
// takes the byte after it, whatever that byte is; a lead byte that ends the
// text, and every other byte, stands alone.
TEST(Cp932CharacterLength, Table) {
  struct Case {
    std::string text;
    std::size_t at;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", 0, 1},
      {"\x83\x41", 0, 2},  // the lowest lead byte's run
      {"\x83\x5C", 0, 2},  // a second byte that is a backslash
      {"\x9F\x40", 0, 2},  // the last lead byte below the half-width run
      {"\xE0\x40", 0, 2},  // the first above it
      {"\xFC\x40", 0, 2},  // the last lead byte
      {"\xFC\x01", 0, 2},  // a pair that is no character still goes together
      {"\x83", 0, 1},      // a lead byte at the end
      {"A\x83", 1, 1},
      {"\x80\x41", 0, 1},  // no lead byte
      {"\xA0\x41", 0, 1},  // a half-width katakana
      {"\xDF\x41", 0, 1},
      {"\xFD\x41", 0, 1},
      {"\x81\x81\x81", 1, 2},  // where the cut begins counts, not what precedes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp932_character_length(c.text, c.at), c.length)
        << testing::PrintToString(c.text) << " at " << c.at;
  }
}

TEST(MayBeOneName, FoldsAsciiCaseAndTrailingDotsAlone) {
  struct Case {
    std::string_view a, b;
    bool one;
  };
  const Case cases[] = {
      {"A.TXT", "A.TXT", true},
      {"a.txt", "A.TXT", true},
      {"A.TXT", "A.TXT.", true},
      {"A.TXT", "A.TXT .", true},
      {"A", "A...", true},
      {"A.TXT", "A.TX", false},
      {"A.TXT", "B.TXT", false},
      {"[", "{", false},
      {"@", "`", false},
      {"\x82\xa0", "\x82\xa0", true},
      {"\x82\xa0", "\x82\xa1", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_be_one_name(c.a, c.b), c.one) << c.a << " / " << c.b;
    EXPECT_EQ(may_be_one_name(c.b, c.a), c.one) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace parex

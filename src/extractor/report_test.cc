#include "extractor/report.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "archive/archive.h"
#include "extractor/terminal_text.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace parex {
namespace {

// The listing line of an entry named `name` as a terminal of `charset`, one
// that is not UTF-8, gets it (kNone: a file or a pipe).
std::string listing(std::string_view name, std::uint32_t start, std::int32_t size,
                    TerminalCharset charset = TerminalCharset::kNone) {
  char shown[kMaxShownNameLength];
  const std::size_t shown_length =
      terminal_text(name, TextForm::kCodePage932, charset, shown, sizeof shown);
  const std::string_view shown_text(shown, shown_length);
  char line[kListingLineCapacity];
  const std::size_t length = format_listing_line(
      entry_named(name, start, size), shown_text,
      charset == TerminalCharset::kNone ? name.size() : terminal_text_columns(shown_text, charset),
      line);
  return std::string(line, length);
}

TEST(FormatListingLine, Columns) {
  struct Case {
    std::string name;
    std::uint32_t start;
    std::int32_t size;
    TerminalCharset charset;
    std::string expected;
  };
  constexpr TerminalCharset kFile = TerminalCharset::kNone;
  constexpr TerminalCharset kCp932 = TerminalCharset::kCodePage932;
  constexpr TerminalCharset kOther = TerminalCharset::kOther;
  const Case cases[] = {
      {"ALPHA.TXT", 0x1000, 0x800, kFile, "ALPHA.TXT      start=    1000 size=     800\n"},
      {"ZERO", 0, 0, kFile, "ZERO           start=       0 size=       0\n"},
      {"NEG", 0x1010, -16, kFile, "NEG            start=    1010 size=fffffff0\n"},
      {"ABCDEFGHIJKL", 0xFFFFFFF0, 0x7FFFFFFF, kFile,
       "ABCDEFGHIJKL   start=fffffff0 size=7fffffff\n"},
      {"", 0x1000, 1, kFile, "               start=    1000 size=       1\n"},
      // Padding counts bytes: a two-byte character takes two columns.
      {"\x83\x5C.TXT", 0x1000, 1, kFile, "\x83\x5C.TXT         start=    1000 size=       1\n"},
      {"\x1B[2J\x7F", 0x1000, 1, kFile, "\x1B[2J\x7F          start=    1000 size=       1\n"},
      {"\x1B[2J\x7F", 0x1000, 1, kCp932, "?[2J?          start=    1000 size=       1\n"},
      {"\x83\x5C\xA0", 0x1000, 1, kCp932, "\x83\x5C\xA0            start=    1000 size=       1\n"},
      // One '?' for each masked byte: still a column each.
      {"\x83\x5C\xA0", 0x1000, 1, kOther, "?\\?            start=    1000 size=       1\n"},
      {"\xC2\x9B\x32J", 0x1000, 1, kOther, "??2J           start=    1000 size=       1\n"},
  };
  for (const Case& c : cases) {
    const std::string line = listing(c.name, c.start, c.size, c.charset);
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(line.size(), 44u);
  }
}

TEST(FormatListingLine, DecodedNamesKeepTheColumnsOfTheirBytes) {
  std::string twelve_wide;  // twelve bytes that each became three
  for (int i = 0; i < 12; ++i) twelve_wide += "\uFF71";
  const std::string tail = " start=    1000 size=       1\n";
  struct Case {
    std::string name;  // the entry's bytes
    std::string shown;
    std::string expected;
  };
  const Case cases[] = {
      // Four bytes of code page 932, two wide characters: ten spaces pad them.
      {"\x83\x5C\x83\x74", "\u30BD\u30D5", "\u30BD\u30D5" + std::string(10, ' ') + tail},
      // One byte, one narrow character.
      {"\xB1", "\uFF71", "\uFF71" + std::string(13, ' ') + tail},
      {"\x80", "\uFFFD", "\uFFFD" + std::string(13, ' ') + tail},
      // Still two spaces after twelve bytes.
      {std::string(12, '\xB1'), twelve_wide, twelve_wide + "  " + tail},
      // As a UTF-8 terminal gets it: a masked control keeps its column.
      {"\x1B\x83\x5C", "?\u30BD", "?\u30BD" + std::string(11, ' ') + tail},
  };
  for (const Case& c : cases) {
    char line[kListingLineCapacity];
    const std::size_t length =
        format_listing_line(entry_named(c.name, 0x1000, 1), c.shown, c.name.size(), line);
    EXPECT_EQ(std::string(line, length), c.expected) << c.name;
  }
}

// On a UTF-8 terminal the name is padded by the columns it is drawn in, so
// "start=" stands where it stands after a name of 14 ASCII letters, as far
// right as the name's bytes may say otherwise.
TEST(FormatListingLine, PadsTheNameToFourteenOfTheColumnsGiven) {
  const std::string tail = " start=    1000 size=       1\n";
  struct Case {
    std::string name;  // the entry's bytes
    std::string shown;
    std::size_t columns;
    std::string expected;
  };
  const Case cases[] = {
      // Greek and an arrow: two bytes each, one column each.
      {"\x83\xBF\x81\xA8", "\u03B1\u2192", 2, "\u03B1\u2192" + std::string(12, ' ') + tail},
      // A katakana of two bytes, two columns: as the bytes would pad it.
      {"\x83\x5C", "\u30BD", 2, "\u30BD" + std::string(12, ' ') + tail},
      // From fourteen columns on, no padding: the one space before "start="
      // stays. (A stored name of 12 bytes is drawn in 12 columns at most.)
      {std::string(12, 'A'), std::string(12, 'A'), 14, std::string(12, 'A') + tail},
      {std::string(12, 'A'), std::string(12, 'A'), 18, std::string(12, 'A') + tail},
      {std::string(12, 'A'), std::string(12, 'A'), 13, std::string(12, 'A') + " " + tail},
      {"", "", 0, std::string(14, ' ') + tail},
  };
  for (const Case& c : cases) {
    char line[kListingLineCapacity];
    const std::size_t length =
        format_listing_line(entry_named(c.name, 0x1000, 1), c.shown, c.columns, line);
    EXPECT_EQ(std::string(line, length), c.expected) << c.shown << " in " << c.columns;
  }
}

TEST(Messages, Utf8FormsMatchTheirCodePage932Form) {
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

}  // namespace
}  // namespace parex

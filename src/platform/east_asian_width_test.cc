/*
 * Checks the column lookup with single characters picked inside the ranges, at their edges and in
 * the gaps between them. One loop runs a list of cases, and needs no locale or C library widths.
 */
#include "platform/east_asian_width.h"

#include <gtest/gtest.h>

namespace parex {
namespace {

TEST(EastAsianColumns, WideAndFullwidthTakeTwoTheRestOneMarksNone) {
  // One row per character. `what` takes no part in the check; it only names the row when the check
  // fails.
  struct Case {
    // char32_t holds a code point beyond the first plane, such as U+2000B, in one value.
    char32_t character;
    int columns;
    const char* what;
  };
  // Rows at the edge of a range guard the lookup, which finds the first range starting after the
  // character and steps back one. For U+303F that is the range from 0x3041, then back to 0x302E to
  // 0x303E; the character lies past its end, so it takes 1. U+302D and U+302E are neighbours in
  // different ranges, 0 and 2. U+0000 comes before the first range, where stepping back would
  // leave the table, and U+10FFFF lies past the end of the last range; both take 1.
  const Case cases[] = {
      // What code page 932 decodes to that is one column: ASCII (the '?' of
      // a masked byte), the halfwidth katakana, and its Ambiguous symbols.
      {U'A', 1, "ASCII"},
      {U'?', 1, "a masked byte"},
      {U'\uFF61', 1, "halfwidth ideographic full stop, first after the fullwidth forms"},
      {U'\uFF7F', 1, "halfwidth katakana so"},
      {U'\uFF9F', 1, "halfwidth semi-voiced mark"},
      {U'\u03B1', 1, "Greek alpha"},
      {U'\u0416', 1, "Cyrillic zhe"},
      {U'\u2460', 1, "circled digit one"},
      {U'\u00D7', 1, "multiplication sign"},
      {U'\u2500', 1, "box drawing"},
      {U'\u2192', 1, "rightwards arrow"},
      {U'\u203B', 1, "reference mark"},
      {U'\u2116', 1, "numero sign"},
      {U'\u3248', 1, "circled number ten on a black square, Ambiguous amid wide ones"},
      {U'\u303F', 1, "ideographic half fill space"},
      {U'\uFFFD', 1, "the replacement character of a byte that is no character"},
      {U'\uE000', 1, "private use, the user-defined area of code page 932"},
      // Two columns.
      {U'\u3000', 2, "ideographic space"},
      {U'\u3001', 2, "ideographic comma"},
      {U'\u303E', 2, "ideographic variation indicator, last of its block that is wide"},
      {U'\u3041', 2, "hiragana small a"},
      {U'\u30BD', 2, "katakana so"},
      {U'\u30FC', 2, "prolonged sound mark"},
      {U'\u3231', 2, "parenthesized ideograph stock"},
      {U'\u3247', 2, "circled ideograph koto"},
      {U'\u3349', 2, "square miri"},
      {U'\u4E00', 2, "first CJK ideograph"},
      {U'\u9FA0', 2, "a CJK ideograph of the last row of code page 932"},
      {U'\uF929', 2, "CJK compatibility ideograph of the IBM extensions"},
      {U'\uFF01', 2, "fullwidth exclamation mark"},
      {U'\uFF21', 2, "fullwidth A"},
      {U'\uFF3C', 2, "fullwidth backslash (0x81 0x5F)"},
      {U'\uFF5E', 2, "fullwidth tilde (0x81 0x60)"},
      {U'\uFF60', 2, "fullwidth right white parenthesis, last of the fullwidth forms"},
      {U'\uFFE2', 2, "fullwidth not sign"},
      {U'\uFFE5', 2, "fullwidth yen sign"},
      {U'\uFFE6', 2, "fullwidth won sign"},
      {U'\uFFE8', 1, "halfwidth forms light vertical, after the fullwidth signs"},
      {U'\u1100', 2, "Hangul choseong kiyeok"},
      {U'\uAC00', 2, "Hangul syllable ga"},
      {U'\uD7A3', 2, "last Hangul syllable"},
      {U'\U0002000B', 2, "CJK extension B"},
      {U'\U0003134A', 2, "CJK extension G"},
      // None: combining and zero-width characters.
      {U'\u0301', 0, "combining acute accent"},
      {U'\u3099', 0, "combining voiced sound mark"},
      {U'\u309A', 0, "combining semi-voiced sound mark"},
      {U'\u302A', 0, "combining ideographic level tone mark"},
      {U'\u302D', 0, "combining ideographic entering tone mark"},
      {U'\u302E', 2, "Hangul single dot tone mark"},
      {U'\u309B', 2, "voiced sound mark, spacing"},
      {U'\u1160', 0, "Hangul jungseong filler"},
      {U'\u200B', 0, "zero-width space"},
      {U'\u200D', 0, "zero-width joiner"},
      {U'\uFE0F', 0, "variation selector 16"},
      {U'\uFEFF', 0, "zero-width no-break space"},
      // The ends of the range.
      {U'\u0000', 1, "the first code point (controls never get here)"},
      {U'\U0010FFFF', 1, "the last code point"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports each row that disagrees.
  for (const Case& c : cases) {
    // The cast makes the stream print a number, as a char32_t has no output of its own on a narrow
    // stream. With std::hex the row for U+3000 ends in "U+3000", not in decimal 12288.
    EXPECT_EQ(east_asian_columns(c.character), c.columns)
        << c.what << " U+" << std::hex << static_cast<unsigned>(c.character);
  }
}

}  // namespace
}  // namespace parex

#include "platform/east_asian_width.h"

#include <algorithm>
#include <iterator>

namespace parex {

namespace {

// Characters first to last that take `columns` columns.
struct WidthRange {
  char32_t first;
  char32_t last;
  int columns;
};

// In order and apart, for the search; every character outside them takes
// one column. Unassigned code points inside a wide block count as wide, as
// the block's later characters will be.
constexpr WidthRange kWidthRanges[] = {
    {0x0300, 0x036F, 0},    // combining diacritical marks
    {0x1100, 0x115F, 2},    // Hangul leading consonants
    {0x1160, 0x11FF, 0},    // Hangul vowels and trailing consonants, drawn into the syllable
    {0x200B, 0x200F, 0},    // zero-width space, non-joiner, joiner; the direction marks
    {0x2060, 0x2064, 0},    // word joiner and the invisible operators
    {0x20D0, 0x20FF, 0},    // combining marks for symbols
    {0x2E80, 0x3029, 2},    // CJK radicals, ideographic description, CJK symbols and punctuation
    {0x302A, 0x302D, 0},    // combining ideographic tone marks
    {0x302E, 0x303E, 2},    // Hangul tone marks, more CJK punctuation
    {0x3041, 0x3098, 2},    // hiragana
    {0x3099, 0x309A, 0},    // combining (semi-)voiced sound marks
    {0x309B, 0x3247, 2},    // katakana, bopomofo, Hangul compatibility, kanbun, enclosed CJK
    {0x3250, 0x4DBF, 2},    // enclosed CJK, CJK compatibility, CJK extension A
    {0x4E00, 0xA4CF, 2},    // CJK unified ideographs, Yi
    {0xA960, 0xA97F, 2},    // Hangul leading consonants, extended
    {0xAC00, 0xD7A3, 2},    // Hangul syllables
    {0xF900, 0xFAFF, 2},    // CJK compatibility ideographs
    {0xFE00, 0xFE0F, 0},    // variation selectors
    {0xFE10, 0xFE19, 2},    // vertical forms
    {0xFE20, 0xFE2F, 0},    // combining half marks
    {0xFE30, 0xFE6F, 2},    // CJK compatibility forms, small form variants
    {0xFEFF, 0xFEFF, 0},    // zero-width no-break space
    {0xFF00, 0xFF60, 2},    // fullwidth forms (the halfwidth ones follow, one column)
    {0xFFE0, 0xFFE6, 2},    // fullwidth signs
    {0x20000, 0x3FFFD, 2},  // CJK ideographs beyond the first plane
};

}  // namespace

int east_asian_columns(char32_t character) {
  const WidthRange* range =
      std::upper_bound(std::begin(kWidthRanges), std::end(kWidthRanges), character,
                       [](char32_t c, const WidthRange& r) { return c < r.first; });
  if (range == std::begin(kWidthRanges)) return 1;
  --range;
  return character <= range->last ? range->columns : 1;
}

}  // namespace parex

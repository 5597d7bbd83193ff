// The columns a terminal gives a character, from Unicode's East Asian Width
// property, for a console whose system tells no width of its own (Windows).
// A pure table, built for every system so that every build's tests run it.
//
// Wide (W) and Fullwidth (F) characters take two columns; combining marks
// and zero-width characters none; everything else one, the Ambiguous (A)
// characters too (Greek, Cyrillic, box drawing, arrows, circled digits),
// as terminals outside East Asian settings draw them. The table holds the
// ranges that matter for what code page 932 decodes to, and the other
// common wide blocks (Hangul, the CJK ideographs beyond the first plane).
#ifndef PAREX_PLATFORM_EAST_ASIAN_WIDTH_H_
#define PAREX_PLATFORM_EAST_ASIAN_WIDTH_H_

namespace parex {

/// Columns that a terminal gives `character`, a character that is no
/// control: 0, 1 or 2.
int east_asian_columns(char32_t character);

}  // namespace parex

#endif  // PAREX_PLATFORM_EAST_ASIAN_WIDTH_H_

#include "library/patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/unicode_names.h"
#include "platform/platform.h"

namespace parex {
namespace {

constexpr MatchRules kBytes{NameForm::kCp932, false};
constexpr MatchRules kBytesAnyCase{NameForm::kCp932, true};
constexpr MatchRules kUtf8{NameForm::kUtf8, false};
constexpr MatchRules kUtf8AnyCase{NameForm::kUtf8, true};

struct MatchCase {
  std::string pattern;
  std::string name;
  MatchRules rules;
  bool matches;
};

void expect_matches(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    EXPECT_EQ(matches_pattern(c.pattern, c.name, c.rules), c.matches)
        << testing::PrintToString(c.pattern) << " against " << testing::PrintToString(c.name)
        << (c.rules.form == NameForm::kUtf8 ? " (UTF-8" : " (bytes")
        << (c.rules.ignore_case ? ", any case)" : ")");
  }
}

TEST(MatchesPattern, WildcardsOverTheWholeName) {
  expect_matches({
      {"A.TXT", "A.TXT", kBytes, true},
      {"A.TXT", "A.TX", kBytes, false},
      {"A.TX", "A.TXT", kBytes, false},
      {"", "", kBytes, true},
      {"", "A", kBytes, false},
      {"*", "", kBytes, true},
      {"*", "ANY.BIN", kBytes, true},
      {"*.TXT", "A.TXT", kBytes, true},
      {"*.TXT", "A.TXT.BIN", kBytes, false},
      {"A*", "A", kBytes, true},
      {"*A*", "BANANA", kBytes, true},
      {"**B**", "ABC", kBytes, true},
      {"*B*B", "ABCB", kBytes, true},
      {"*B*B", "ABCBA", kBytes, false},
      {"?", "", kBytes, false},
      {"???", "ABC", kBytes, true},
      {"???", "ABCD", kBytes, false},
      {"A?C*", "ABC", kBytes, true},
      // Many stars that keep failing only at the end.
      {"*a*a*a*a*a*a*b", std::string(12, 'a'), kBytes, false},
      {"*a*a*a*a*a*a*b", std::string(11, 'a') + "b", kBytes, true},
      {std::string(200, '*') + "b", std::string(48, 'a'), kUtf8, false},
      // No escape character: a backslash is itself, a class quotes.
      {"A\\*", "A\\XYZ", kBytes, true},
      {"A[*]", "A*", kBytes, true},
      {"A[*]", "AB", kBytes, false},
      {"[?][[]", "?[", kBytes, true},
  });
}

TEST(MatchesPattern, BracketClasses) {
  expect_matches({
      {"[ABC].TXT", "B.TXT", kBytes, true},
      {"[ABC].TXT", "D.TXT", kBytes, false},
      {"[A-C]*", "CAT", kBytes, true},
      {"[A-C]*", "DOG", kBytes, false},
      {"[!A-C]*", "DOG", kBytes, true},
      {"[!A-C]*", "CAT", kBytes, false},
      {"[^A]", "B", kBytes, true},
      {"[^A]", "A", kBytes, false},
      {"[^A]", "", kBytes, false},
      {"[0-9A-F][0-9A-F]", "7E", kBytes, true},
      {"[0-9A-F][0-9A-F]", "7G", kBytes, false},
      // A ']' first is a member; so is a '-' first or last.
      {"[]]", "]", kBytes, true},
      {"[!]]", "]", kBytes, false},
      {"[!]]", "X", kBytes, true},
      {"[-A]", "-", kBytes, true},
      {"[A-]", "-", kBytes, true},
      {"[A-]", "B", kBytes, false},
      // A range backwards holds nothing.
      {"[Z-A]", "M", kBytes, false},
      // A '[' that is never closed is an ordinary character.
      {"[AB", "[AB", kBytes, true},
      {"[AB", "A", kBytes, false},
      {"[", "[", kBytes, true},
      // Nor is a '[' whose only ']' is its first member, or one whose range
      // runs off the end; the wildcards after it keep their meaning.
      {"[]", "[]", kBytes, true},
      {"[]", "]", kBytes, false},
      {"[!]", "[!]", kBytes, true},
      {"[A-", "[A-", kBytes, true},
      {"[A-", "A", kBytes, false},
      {"[!A", "B", kBytes, false},
      {"[[[", "[[[", kBytes, true},
      {"[*", "[AB", kBytes, true},
      {"[?", "?", kBytes, false},
      // A closed class before an unclosed '[', and a '[' inside a class.
      {"[A][B", "A[B", kBytes, true},
      {"[A][B", "AB", kBytes, false},
      {"*[A-Z]*[", "XQY[", kBytes, true},
      {"*[A-Z]*[", "xqy[", kBytes, false},
      {"A[B[C]", "A[", kBytes, true},
      {"[[]]", "[]", kBytes, true},
      // Whether a ']' closes depends on how the characters are cut: in code
      // page 932 the lead byte 0x83 takes it as its second byte.
      {"[\x83]", "[\x83]", kBytes, true},
      {"[\x83]", "\x83", kBytes, false},
      {"[\x83]", "\x83", kUtf8, true},
      {"[\x83]", "[\x83]", kUtf8, false},
  });
}

// How many pattern characters matching reads, against the bound the
// matcher promises: at most (name length + 2) x pattern length, and each
// character once when compiling. Patterns of many '[' that never close
// and classes that close only at the end; names that keep a '*' retrying.
TEST(MatchesPattern, WorkIsBoundedByNameTimesPattern) {
  const std::string brackets(130000, '[');
  const std::string retrying = std::string(63, '[') + "]";
  std::string stars_and_brackets;
  for (int i = 0; i < 30000; ++i) stars_and_brackets += "*[";
  std::string closed_classes = "*";
  for (int i = 0; i < 30000; ++i) closed_classes += "[[]";
  const MatchCase cases[] = {
      {"*" + brackets, "[[[[[[[]", kBytes, false},
      {"*" + brackets, retrying, kBytes, false},
      {"*" + brackets, retrying, kUtf8AnyCase, false},
      {stars_and_brackets, retrying, kBytesAnyCase, false},
      {"*[!" + brackets + "]", retrying, kBytes, true},
      {"*[" + brackets + "]*]", retrying, kUtf8, true},
      {closed_classes, retrying, kBytes, false},
      {"*[!]]" + brackets, retrying, kBytes, false},
  };
  for (const MatchCase& c : cases) {
    const std::string shown = c.pattern.substr(0, 12) + "... (" + std::to_string(c.pattern.size()) +
                              " bytes) against " + testing::PrintToString(c.name);
    std::size_t compiling = 0;
    const CompiledPattern compiled = compile_pattern(c.pattern, c.rules.form, &compiling);
    EXPECT_LE(compiling, c.pattern.size()) << shown;
    std::size_t matching = 0;
    EXPECT_EQ(matches_compiled(compiled, c.name, c.rules, &matching), c.matches) << shown;
    EXPECT_GT(matching, 0u) << shown;
    EXPECT_LE(matching, (c.name.size() + 2) * c.pattern.size()) << shown;
  }
}

TEST(MatchesPattern, CodePage932CharactersCountAsOne) {
  const std::string so = "\x83\x5C";  // katakana SO, second byte 0x5C
  const std::string fu = "\x83\x74";  // katakana FU
  const std::string ze = "\x83\x5B";  // katakana ZE, second byte '['
  const std::string a = "\x82\xA0";   // hiragana A
  const std::string i = "\x82\xA2";   // hiragana I
  const std::string n = "\x82\xF1";   // hiragana N
  expect_matches({
      {"?", so, kBytes, true},
      {"??", so, kBytes, false},
      {"?.TXT", so + ".TXT", kBytes, true},
      {"??.TXT", so + fu + ".TXT", kBytes, true},
      {"???.TXT", so + fu + ".TXT", kBytes, false},
      // A '*' never stops inside a character: no name part ends in 0x5C.
      {"*\\", so, kBytes, false},
      {"*\\*", "A" + so + "B", kBytes, false},
      {"*\\*", "A\\B", kBytes, true},
      // Single-byte katakana are one byte each.
      {"??", "\xB1\xB2", kBytes, true},
      // A second byte that looks like a wildcard belongs to its character.
      {ze + "A]", ze + "A]", kBytes, true},
      {ze + "A]",
       "\x83"
       "A",
       kBytes, false},
      {"\x83*", "\x83*", kBytes, true},
      {"\x83*", "\x83*X", kBytes, false},
      // A lead byte that ends the name is a character alone.
      {"A?", "A\x83", kBytes, true},
      // Classes of two-byte characters, and a range of them.
      {"[" + so + fu + "]", fu, kBytes, true},
      {"[" + so + fu + "]", "\x83", kBytes, false},
      {"[" + a + "-" + n + "]*", i + ".TXT", kBytes, true},
      {"[" + a + "-" + n + "]*", so + ".TXT", kBytes, false},
      {"[!" + a + "-" + n + "]", so, kBytes, true},
  });
}

TEST(MatchesPattern, Utf8CharactersCountAsOne) {
  const std::string so = "\u30BD";
  const std::string fffd = std::string(kReplacementCharacter);
  expect_matches({
      {"?", so, kUtf8, true},
      {"???", so, kUtf8, false},
      // Read as code page 932, its UTF-8 bytes are a lead-byte pair and one
      // single-byte katakana.
      {"??", so, kBytes, true},
      {"?.TXT", so + ".TXT", kUtf8, true},
      {"[\u3041-\u3093]", "\u3044", kUtf8, true},
      {"[\u3041-\u3093]", so, kUtf8, false},
      {"??", fffd + fffd, kUtf8, true},
      // A byte that begins no character is one of its own and equals only
      // itself.
      {"?", "\xFF", kUtf8, true},
      {"??", "\xE3\x82", kUtf8, true},
      {"\xFF", "\xFF", kUtf8, true},
      {"\xFE", "\xFF", kUtf8, false},
      // Ranges of such bytes go by byte value and hold no character.
      {"[\x80-\xFF]", "\xFF", kUtf8, true},
      {"[\x80-\xFF]", "\xC3\xBF", kUtf8, false},
  });
}

TEST(MatchesPattern, IgnoringCase) {
  expect_matches({
      {"*.txt", "A.TXT", kBytes, false},
      {"*.txt", "A.TXT", kBytesAnyCase, true},
      {"a.TxT", "A.tXt", kBytesAnyCase, true},
      {"[a-c]*", "BETA", kBytesAnyCase, true},
      {"[A-C]*", "beta", kBytesAnyCase, true},
      {"[!a-c]*", "BETA", kBytesAnyCase, false},
      {"[^x]", "X", kBytesAnyCase, false},
      // Only letters have cases: '[' and '{', '@' and '`' lie 0x20 apart too.
      {"[", "{", kBytesAnyCase, false},
      {"@", "`", kBytesAnyCase, false},
      // Full-width Latin, Greek and Cyrillic.
      {"\x82\x60", "\x82\x81", kBytesAnyCase, true},
      {"\x82\x60", "\x82\x81", kBytes, false},
      {"\x83\x9F", "\x83\xBF", kBytesAnyCase, true},
      {"\x84\x4E", "\x84\x7E", kBytesAnyCase, true},
      {"\x84\x4F", "\x84\x80", kBytesAnyCase, true},
      {"*.txt", "A.TXT", kUtf8AnyCase, true},
      {"\uFF41", "\uFF21", kUtf8AnyCase, true},
      {"\uFF41", "\uFF21", kUtf8, false},
      {"\u03C3", "\u03A3", kUtf8AnyCase, true},
      {"\u03C2", "\u03A3", kUtf8AnyCase, true},
      {"[\u03C3]", "\u03A3", kUtf8AnyCase, true},
      {"\u0451", "\u0401", kUtf8AnyCase, true},
      {"[\u0430-\u044F]", "\u042F", kUtf8AnyCase, true},
      // Letters outside those scripts keep their case.
      {"\u00E4", "\u00C4", kUtf8AnyCase, false},
  });
}

// Every letter that code page 932 holds, as bytes.
std::vector<std::string> cp932_letters() {
  std::vector<std::string> letters;
  for (int c = 'A'; c <= 'Z'; ++c) letters.push_back(std::string(1, static_cast<char>(c)));
  for (int c = 'a'; c <= 'z'; ++c) letters.push_back(std::string(1, static_cast<char>(c)));
  const auto add_run = [&](int lead, int first, int last) {
    for (int second = first; second <= last; ++second) {
      if (second != 0x7F) letters.push_back({static_cast<char>(lead), static_cast<char>(second)});
    }
  };
  add_run(0x82, 0x60, 0x79);
  add_run(0x82, 0x81, 0x9A);
  add_run(0x83, 0x9F, 0xB6);
  add_run(0x83, 0xBF, 0xD6);
  add_run(0x84, 0x40, 0x60);
  add_run(0x84, 0x70, 0x91);
  return letters;
}

TEST(MatchesPattern, CaseIsTheSameWithAndWithoutDecoding) {
  ASSERT_TRUE(cp932_conversion_available());
  const std::vector<std::string> letters = cp932_letters();
  std::vector<std::string> decoded;
  for (const std::string& letter : letters) {
    ShownName shown;
    decode_cp932_name(letter, &shown);
    ASSERT_EQ(shown_name_text(shown).find(kReplacementCharacter), std::string_view::npos)
        << testing::PrintToString(letter);
    decoded.emplace_back(shown.bytes, shown.length);
  }
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const bool as_bytes = matches_pattern(letters[i], letters[k], kBytesAnyCase);
      EXPECT_EQ(as_bytes, matches_pattern(decoded[i], decoded[k], kUtf8AnyCase))
          << testing::PrintToString(letters[i]) << " and " << testing::PrintToString(letters[k]);
      if (i != k && as_bytes) ++pairs;
    }
  }
  // Each letter matches exactly its other case: 26 + 26 + 24 + 33 pairs, both ways.
  EXPECT_EQ(pairs, 2u * (26 + 26 + 24 + 33));
}

TEST(Selection, IncludesAndExcludes) {
  struct Case {
    std::vector<std::string_view> includes;
    std::vector<std::string_view> excludes;
    std::vector<std::string_view> taken;  // of A.TXT, B.TXT, C.BIN
    std::vector<bool> matched;            // for each include
  };
  const std::string_view names[] = {"A.TXT", "B.TXT", "C.BIN"};
  const Case cases[] = {
      {{}, {}, {"A.TXT", "B.TXT", "C.BIN"}, {}},
      {{"*.TXT"}, {}, {"A.TXT", "B.TXT"}, {true}},
      {{}, {"*.TXT"}, {"C.BIN"}, {}},
      {{"*.TXT", "C.*"}, {"B*"}, {"A.TXT", "C.BIN"}, {true, true}},
      // An include whose only name is excluded still matched it.
      {{"B.TXT"}, {"*.TXT"}, {}, {true}},
      {{"D.*", "A.TXT"}, {}, {"A.TXT"}, {false, true}},
      {{"[!ABC]*"}, {}, {}, {false}},
  };
  for (const Case& c : cases) {
    Selection selection{};
    for (std::string_view p : c.includes) ASSERT_TRUE(add_include(&selection, p));
    for (std::string_view p : c.excludes) ASSERT_TRUE(add_exclude(&selection, p));
    // Looking ahead takes the same names and marks no include.
    std::vector<std::string_view> ahead;
    for (std::string_view name : names) {
      if (would_select(selection, name)) ahead.push_back(name);
    }
    EXPECT_EQ(ahead, c.taken) << testing::PrintToString(c.includes);
    for (std::size_t i = 0; i < selection.include_count; ++i) {
      EXPECT_FALSE(selection.include_matched[i]) << testing::PrintToString(c.includes);
    }
    std::vector<std::string_view> taken;
    for (std::string_view name : names) {
      if (is_selected(&selection, name)) taken.push_back(name);
    }
    EXPECT_EQ(taken, c.taken) << testing::PrintToString(c.includes);
    const std::vector<bool> matched(selection.include_matched,
                                    selection.include_matched + selection.include_count);
    EXPECT_EQ(matched, c.matched) << testing::PrintToString(c.includes);
  }
}

TEST(Selection, RulesApplyToEveryPattern) {
  Selection selection{};
  selection.rules = kBytesAnyCase;
  ASSERT_TRUE(add_include(&selection, "*.txt"));
  ASSERT_TRUE(add_exclude(&selection, "b*"));
  EXPECT_TRUE(is_selected(&selection, "A.TXT"));
  EXPECT_FALSE(is_selected(&selection, "B.TXT"));
}

// Rules set after the patterns were added compile them again: where a
// class ends depends on how the characters are cut.
TEST(Selection, NewRulesCompileEveryPatternAgain) {
  Selection selection{};
  ASSERT_TRUE(add_include(&selection, "[\x83]*"));
  ASSERT_TRUE(add_exclude(&selection, "?[\x83]"));
  EXPECT_TRUE(is_selected(&selection, "[\x83]"));
  EXPECT_FALSE(is_selected(&selection, "\x83"));
  set_selection_rules(&selection, kUtf8);
  EXPECT_FALSE(is_selected(&selection, "[\x83]"));
  EXPECT_TRUE(is_selected(&selection, "\x83"));
  EXPECT_FALSE(is_selected(&selection, "\x83\x83"));
}

TEST(Selection, HoldsAtMostTheCapacity) {
  Selection selection{};
  for (std::size_t i = 0; i < kMaxPatterns; ++i) {
    ASSERT_TRUE(add_include(&selection, "X"));
    ASSERT_TRUE(add_exclude(&selection, "Y"));
  }
  EXPECT_FALSE(add_include(&selection, "A"));
  EXPECT_FALSE(add_exclude(&selection, "A"));
  EXPECT_EQ(selection.include_count, kMaxPatterns);
  EXPECT_EQ(selection.exclude_count, kMaxPatterns);
  EXPECT_FALSE(is_selected(&selection, "A"));
}

}  // namespace
}  // namespace parex

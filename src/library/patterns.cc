#include "library/patterns.h"

#include <cstdint>
#include <span>

#include "library/names.h"
#include "library/utf8.h"
#include "platform/platform.h"

namespace parex {

namespace {

// One character of a name or pattern: its code and its bytes.
struct PatternChar {
  std::uint32_t code;
  std::size_t length;
};

// Code of a UTF-8 byte that begins no character: above every scalar value,
// so that it equals only the same stray byte.
constexpr std::uint32_t kStrayByteCode = 0x110000;

PatternChar char_at(std::string_view text, std::size_t at, NameForm form) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (form == NameForm::kUtf8) {
    const Utf8Char c = utf8_char_at(text, at);
    return c.length != 0 ? PatternChar{c.scalar, c.length} : PatternChar{kStrayByteCode + byte, 1};
  }
  if (cp932_character_length(text, at) == 2) {
    return {std::uint32_t{byte} << 8 | static_cast<unsigned char>(text[at + 1]), 2};
  }
  return {byte, 1};
}

// A run of lower-case letters and where their upper-case forms begin.
struct CaseRange {
  std::uint32_t lower_first;
  std::uint32_t lower_last;
  std::uint32_t upper_first;
};

// Code page 932: ASCII, full-width Latin, Greek, and Cyrillic in two runs
// around the second byte 0x7F, which no character uses.
constexpr CaseRange kCp932Cases[] = {
    {0x61, 0x7A, 0x41},       {0x8281, 0x829A, 0x8260}, {0x83BF, 0x83D6, 0x839F},
    {0x8470, 0x847E, 0x8440}, {0x8480, 0x8491, 0x844F},
};

// The same letters as Unicode, with the rest of their blocks' simple pairs.
// Final sigma comes after sigma, so that upper-case sigma lowers to sigma.
constexpr CaseRange kUnicodeCases[] = {
    {0x61, 0x7A, 0x41},    {0x3B1, 0x3C1, 0x391}, {0x3C3, 0x3C9, 0x3A3},    {0x3C2, 0x3C2, 0x3A3},
    {0x430, 0x44F, 0x410}, {0x450, 0x45F, 0x400}, {0xFF41, 0xFF5A, 0xFF21},
};

std::span<const CaseRange> cases_of(NameForm form) {
  if (form == NameForm::kUtf8) return kUnicodeCases;
  return kCp932Cases;
}

std::uint32_t upper_case(std::uint32_t code, NameForm form) {
  for (const CaseRange& r : cases_of(form)) {
    if (code >= r.lower_first && code <= r.lower_last)
      return r.upper_first + (code - r.lower_first);
  }
  return code;
}

std::uint32_t lower_case(std::uint32_t code, NameForm form) {
  for (const CaseRange& r : cases_of(form)) {
    const std::uint32_t upper_last = r.upper_first + (r.lower_last - r.lower_first);
    if (code >= r.upper_first && code <= upper_last) return r.lower_first + (code - r.upper_first);
  }
  return code;
}

bool same_char(std::uint32_t a, std::uint32_t b, const MatchRules& rules) {
  return a == b || (rules.ignore_case && upper_case(a, rules.form) == upper_case(b, rules.form));
}

bool in_range(std::uint32_t code, std::uint32_t first, std::uint32_t last,
              const MatchRules& rules) {
  const auto inside = [&](std::uint32_t c) { return c >= first && c <= last; };
  if (inside(code)) return true;
  return rules.ignore_case &&
         (inside(upper_case(code, rules.form)) || inside(lower_case(code, rules.form)));
}

// Matches `code` against the class whose '[' is at byte `at` of `pattern`.
// Returns false if the class has no closing ']'; otherwise stores whether it
// matched and the offset just past its ']'. Adds the characters it read to
// `*reads`. Compiling and matching both find a class's end here, so that
// both cut the pattern the same way.
bool match_class(std::string_view pattern, std::size_t at, std::uint32_t code,
                 const MatchRules& rules, bool* matched, std::size_t* end, std::size_t* reads) {
  std::size_t i = at + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  for (bool first = true; i < pattern.size(); first = false) {
    const PatternChar low = char_at(pattern, i, rules.form);
    ++*reads;
    if (low.code == ']' && !first) {
      *matched = found != negated;
      *end = i + 1;
      return true;
    }
    i += low.length;
    std::uint32_t high = low.code;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      const PatternChar last = char_at(pattern, i + 1, rules.form);
      ++*reads;
      high = last.code;
      i += 1 + last.length;
    }
    found = found || in_range(code, low.code, high, rules);
  }
  return false;
}

// Matches the name character `code` against the pattern character `wanted`
// at byte `at` (not a '*'); stores where the pattern goes on. A '[' from
// `plain_brackets_from` on is known to open no class, so its rest is never
// read in search of a ']'.
bool match_one(const CompiledPattern& pattern, std::size_t at, PatternChar wanted,
               std::uint32_t code, const MatchRules& rules, std::size_t* next, std::size_t* reads) {
  *next = at + wanted.length;
  if (wanted.code == '?') return true;
  bool matched = false;
  if (wanted.code == '[' && at < pattern.plain_brackets_from &&
      match_class(pattern.text, at, code, rules, &matched, next, reads)) {
    return matched;
  }
  return same_char(wanted.code, code, rules);
}

}  // namespace

CompiledPattern compile_pattern(std::string_view pattern, NameForm form, std::size_t* reads) {
  // Classes are read in turn, each once, up to the first that never closes;
  // every '[' after that one is ordinary (see CompiledPattern), so the
  // search stops there.
  const MatchRules rules{form, false};
  std::size_t read = 0;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const PatternChar c = char_at(pattern, at, form);
    ++read;
    bool matched = false;
    std::size_t end = at + c.length;
    if (c.code == '[' && !match_class(pattern, at, 0, rules, &matched, &end, &read)) break;
    at = end;
  }
  if (reads != nullptr) *reads += read;
  return {pattern, at};
}

bool matches_compiled(const CompiledPattern& pattern, std::string_view name,
                      const MatchRules& rules, std::size_t* reads) {
  // Every wildcard but '*' takes exactly one character, so only the last
  // '*' seen needs retrying: on a mismatch it takes one more character of
  // the name and matching goes on after it.
  constexpr std::size_t kNoStar = std::string_view::npos;
  const std::string_view text = pattern.text;
  std::size_t read = 0;
  std::size_t p = 0, n = 0, after_star = kNoStar, star_name = 0;
  while (n < name.size()) {
    if (p < text.size()) {
      const PatternChar wanted = char_at(text, p, rules.form);
      ++read;
      if (wanted.code == '*') {
        after_star = ++p;
        star_name = n;
        continue;
      }
      const PatternChar got = char_at(name, n, rules.form);
      std::size_t next = 0;
      if (match_one(pattern, p, wanted, got.code, rules, &next, &read)) {
        p = next;
        n += got.length;
        continue;
      }
    }
    if (after_star == kNoStar) break;
    star_name += char_at(name, star_name, rules.form).length;
    p = after_star;
    n = star_name;
  }
  if (n == name.size()) {
    for (; p < text.size() && text[p] == '*'; ++p) ++read;
  }
  if (reads != nullptr) *reads += read;
  return n == name.size() && p == text.size();
}

bool matches_pattern(std::string_view pattern, std::string_view name, const MatchRules& rules) {
  return matches_compiled(compile_pattern(pattern, rules.form), name, rules);
}

MatchRules file_name_rules(bool unicode) {
  return {unicode ? NameForm::kUtf8 : NameForm::kCp932, file_names_ignore_case()};
}

void set_selection_rules(Selection* selection, const MatchRules& rules) {
  selection->rules = rules;
  for (std::size_t i = 0; i < selection->include_count; ++i) {
    selection->includes[i] = compile_pattern(selection->includes[i].text, rules.form);
  }
  for (std::size_t i = 0; i < selection->exclude_count; ++i) {
    selection->excludes[i] = compile_pattern(selection->excludes[i].text, rules.form);
  }
}

bool add_include(Selection* selection, std::string_view pattern) {
  if (selection->include_count == kMaxPatterns) return false;
  selection->include_matched[selection->include_count] = false;
  selection->includes[selection->include_count++] = compile_pattern(pattern, selection->rules.form);
  return true;
}

bool add_exclude(Selection* selection, std::string_view pattern) {
  if (selection->exclude_count == kMaxPatterns) return false;
  selection->excludes[selection->exclude_count++] = compile_pattern(pattern, selection->rules.form);
  return true;
}

namespace {

// True if an exclude of `selection` matches `name`.
bool is_excluded(const Selection& selection, std::string_view name) {
  for (std::size_t i = 0; i < selection.exclude_count; ++i) {
    if (matches_compiled(selection.excludes[i], name, selection.rules)) return true;
  }
  return false;
}

}  // namespace

bool is_selected(Selection* selection, std::string_view name) {
  bool included = selection->include_count == 0;
  for (std::size_t i = 0; i < selection->include_count; ++i) {
    if (matches_compiled(selection->includes[i], name, selection->rules)) {
      selection->include_matched[i] = true;
      included = true;
    }
  }
  return included && !is_excluded(*selection, name);
}

bool would_select(const Selection& selection, std::string_view name) {
  bool included = selection.include_count == 0;
  for (std::size_t i = 0; !included && i < selection.include_count; ++i) {
    included = matches_compiled(selection.includes[i], name, selection.rules);
  }
  return included && !is_excluded(selection, name);
}

}  // namespace parex

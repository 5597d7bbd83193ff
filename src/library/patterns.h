// Selecting entries by name (--include, --exclude): shell wildcards matched
// over the whole name, one character at a time.
//
// A character is a code page 932 character of the stored name's bytes (a
// byte 0x81 to 0x9F or 0xE0 to 0xFC takes the byte after it, whatever that
// is, as in the name check), or for a name decoded under --unicode a UTF-8
// character (a byte that begins no well-formed character counts as one of
// its own). The pattern is cut into characters by the same rule as the
// name, so a wildcard never matches half of a two-byte character, and the
// second byte of one (0x5B '[', say) is never read as a wildcard.
//
// `*` matches any run of characters, none too; `?` any one character;
// `[...]` one character of a class: characters and ranges "a-z" (by code:
// a byte, a lead and second byte read as one 16-bit number, or a Unicode
// scalar value), negated by a '!' or '^' right after the '['. A ']' first in
// the class (after the negation, if any) is a member, and so is a '-' first
// or last; a '[' without a closing ']' is an ordinary character. There is no
// escape character: 0x5C is the yen sign in code page 932 text and a path
// separator on Windows. A class quotes a wildcard instead ("[*]", "[?]",
// "[[]").
//
// Without regard to case, each letter matches its other case: the letters
// that code page 932 holds in both cases, in either form (ASCII, full-width
// Latin, Greek and Cyrillic), so that a pattern picks the same letters with
// and without --unicode. The roman numerals of the code page's extensions
// are left as they are.
#ifndef PAREX_LIBRARY_PATTERNS_H_
#define PAREX_LIBRARY_PATTERNS_H_

#include <cstddef>
#include <string_view>

namespace parex {

/// How the characters of names and patterns are written.
enum class NameForm {
  kCp932,  ///< the stored name's bytes, code page 932
  kUtf8,   ///< the name decoded into UTF-8 (--unicode)
};

/// How patterns are compared with names.
struct MatchRules {
  NameForm form;
  bool ignore_case;  ///< a letter matches its other case, as Windows compares file names
};

/// A pattern made ready to match names: its text, and where its ordinary
/// '[' begin. A '[' whose class no ']' closes is an ordinary character, and
/// so is every '[' after it: a ']' that closed a later class would close
/// that one first. So one offset, found before any name is matched, tells
/// every class that will never close, and matching never looks for it.
struct CompiledPattern {
  std::string_view text;
  std::size_t plain_brackets_from;  ///< the first '[' that opens no class, or text.size()
};

/// Compiles `pattern` for names of `form`, reading each of its characters at
/// most once. When `reads` is not null, adds the characters it read to it.
CompiledPattern compile_pattern(std::string_view pattern, NameForm form,
                                std::size_t* reads = nullptr);

/// True if `pattern` (compiled for `rules.form`) matches all of `name`.
/// Never recursing, it reads each pattern character at most once for each
/// name character and once more, and the trailing '*'s once: never more than
/// (name length + 2) x pattern length characters, whatever the pattern. When
/// `reads` is not null, adds the pattern characters it read to it.
bool matches_compiled(const CompiledPattern& pattern, std::string_view name,
                      const MatchRules& rules, std::size_t* reads = nullptr);

/// True if `pattern` matches all of `name`: compiles it, then matches.
bool matches_pattern(std::string_view pattern, std::string_view name, const MatchRules& rules);

/// Most patterns of each kind a selection holds: room for one --include for
/// each entry of a full directory block.
inline constexpr std::size_t kMaxPatterns = 256;

/// Which entries a run takes: the --include and --exclude patterns (views of
/// the command line, which outlives the run), compiled for its rules, and
/// which includes have matched. Zero-initialise it ({}) for a selection that
/// takes every entry. Patterns are compiled as they are added; whoever
/// changes the rules or a pattern's text afterwards calls set_selection_rules,
/// which compiles them again.
struct Selection {
  MatchRules rules;
  CompiledPattern includes[kMaxPatterns];
  bool include_matched[kMaxPatterns];  ///< includes[i] matched some name given to is_selected
  std::size_t include_count;
  CompiledPattern excludes[kMaxPatterns];
  std::size_t exclude_count;
};

/// The rules that patterns of names are matched by: on the stored bytes, or
/// with `unicode` on the decoded names; letter case as the system's file
/// names compare it.
MatchRules file_name_rules(bool unicode);

/// Sets the rules of `selection` and compiles every pattern it holds for them.
void set_selection_rules(Selection* selection, const MatchRules& rules);

/// Adds an include pattern. Returns false, adding nothing, when the
/// selection already holds kMaxPatterns of them.
bool add_include(Selection* selection, std::string_view pattern);

/// Adds an exclude pattern; false, adding nothing, when it holds kMaxPatterns.
bool add_exclude(Selection* selection, std::string_view pattern);

/// True if `name` is taken: it matches some include (or there is none) and
/// no exclude. Marks every include that matches `name` as matched, whether or
/// not an exclude then drops the name, so that "no entry matches" is said
/// only of an include that no name matched.
bool is_selected(Selection* selection, std::string_view name);

/// True if is_selected would take `name`, marking nothing: for looking
/// ahead at the entries a walk will take.
bool would_select(const Selection& selection, std::string_view name);

}  // namespace parex

#endif  // PAREX_LIBRARY_PATTERNS_H_

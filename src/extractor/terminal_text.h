// Text as a terminal is given it: a name from an archive or a word from the
// command line turned into the terminal's own character set, with every
// byte or character that the terminal could take as a control shown as '?'.
// A control sequence would let an archive or a pasted argument clear the
// screen, set the window title, hide text or make a name read backwards.
//
// - UTF-8: code page 932 text decoded (see unicode_names.h), command-line
//   text read as UTF-8; then every control (U+0000 to U+001F, U+007F, the C1
//   controls U+0080 to U+009F), every bidirectional mark, embedding,
//   override and isolate, and every byte that begins no well-formed
//   character shows as one '?'.
// - Code page 932: the bytes as they are, but for the controls 0x00 to 0x1F
//   and 0x7F. The bytes 0x81 to 0x9F begin two-byte characters there, never
//   controls. UTF-8 text goes back into code page 932 first, one character
//   at a time.
// - Any other (ASCII, Latin-1, another code page): every byte outside
//   printable ASCII (0x20 to 0x7E) shows as '?', since 0x80 to 0x9F are the
//   8-bit controls of many of them. (The second byte of a two-byte
//   character may be printable ASCII, and then shows as itself.)
//
// Pure computation over bytes (the code page 932 conversions are the
// system's converters); the caller writes the result.
#ifndef PAREX_EXTRACTOR_TERMINAL_TEXT_H_
#define PAREX_EXTRACTOR_TERMINAL_TEXT_H_

#include <cstddef>
#include <string_view>

#include "platform/terminal.h"

namespace parex {

/// What a text that goes to a terminal is.
enum class TextForm {
  kCodePage932,  ///< an entry's stored bytes, or a name, pattern or path compared with them
  kUtf8,         ///< UTF-8 text: a name decoded by --unicode, a pattern or path read as UTF-8
  kArgument,     ///< a command-line word in the system's byte encoding, as typed
};

/// Sets the code page that names of the kCodePage932 form are read in on
/// terminals for the rest of the run (--encoding; code page 932 until then):
/// the run's one reading of names, set once after the command line is read.
void read_names_on_terminals_as(TextCodePage page);

/// Room that terminal_text always needs for `length` bytes of text: a byte
/// may become a three-byte UTF-8 character.
constexpr std::size_t terminal_text_capacity(std::size_t length) { return 3 * length; }

/// Writes `text`, of form `form`, as a terminal of `charset` is to be given
/// it into `shown` (room for `capacity` bytes); returns its length. With
/// kNone, `text` is copied as it is. Stops at the first character that does
/// not fit.
std::size_t terminal_text(std::string_view text, TextForm form, TerminalCharset charset,
                          char* shown, std::size_t capacity);

/// Columns that a terminal of `charset` gives `shown`, text that
/// terminal_text prepared for it: on a UTF-8 terminal the sum of its
/// characters' widths (display_width; a byte that begins no character, one
/// column); on any other, and for a file or a pipe, one column a byte, as a
/// code page 932 terminal draws a two-byte character two columns wide.
std::size_t terminal_text_columns(std::string_view shown, TerminalCharset charset);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_TERMINAL_TEXT_H_

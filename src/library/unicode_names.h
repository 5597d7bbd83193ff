// Entry names read as text of a code page (932 unless --encoding names
// another) and turned into UTF-8, for --unicode: the form under which parex
// shows a name and creates its file. What follows says it of code page 932;
// the other double-byte code pages (936, 949, 950) take a byte 0x81 to 0xFE
// with the byte after it as one character, UTF-8 a well-formed character,
// and the converter tells the rest.
//
// The name is cut into characters by the same rule as the name check: a byte
// 0x81 to 0x9F or 0xE0 to 0xFC begins a two-byte character together with the
// byte after it. The system's converter turns each character into UTF-8.
// Every byte of a character that is none (0x80, 0xA0, 0xFD to 0xFF alone, a
// lead byte without a second byte in 0x40 to 0x7E or 0x80 to 0xFC, or a pair
// the converter does not know) becomes U+FFFD, one for each byte, so the name
// keeps one column per byte. So does a character that converts to U+0000 or
// to a C1 control (U+0080 to U+009F), which a terminal could obey.
#ifndef PAREX_LIBRARY_UNICODE_NAMES_H_
#define PAREX_LIBRARY_UNICODE_NAMES_H_

#include <cstddef>
#include <string_view>

#include "archive/archive.h"
#include "platform/platform.h"

namespace parex {

/// The name by which --encoding (and the library, and the page) names
/// `page`: "cp932", "cp936", "cp949", "cp950", "utf-8".
std::string_view text_code_page_name(TextCodePage page);

/// Sets `*page` to the code page that `name` names (as text_code_page_name
/// gives it, in any letter case); false if it names none.
bool text_code_page_named(std::string_view name, TextCodePage* page);

/// Longest name as parex shows and creates it: each of 12 bytes may become
/// a whole UTF-8 character.
inline constexpr std::size_t kMaxShownNameLength = kMaxNameLength * kMaxUtf8CharLength;

/// An entry's name as parex shows it and creates its file: the archive's
/// bytes, or with --unicode their UTF-8 form.
struct ShownName {
  char bytes[kMaxShownNameLength + 1];  ///< the name, then a 0x00
  std::size_t length;                   ///< bytes before the 0x00
};

/// The name as a byte string.
inline std::string_view shown_name_text(const ShownName& name) { return {name.bytes, name.length}; }

/// U+FFFD REPLACEMENT CHARACTER in UTF-8: what a byte that is no code page
/// 932 character becomes.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// True if decoding `text` as code page 932 needs the system's converter:
/// it holds a byte other than 0x01 to 0x7F, the ASCII that code page 932
/// shares and that decodes as itself without one.
bool needs_cp932_converter(std::string_view text);

/// Decodes `text` as code page 932 into UTF-8 in `utf8`, which has room for
/// `capacity` bytes (three for each byte of `text` always suffice); returns
/// the length. Decoding stops at the first character that does not fit.
std::size_t decode_cp932_text(std::string_view text, char* utf8, std::size_t capacity);

/// How many bytes of `text` the character of `page` at `text[at]` takes, as
/// decode_name_text cuts a text into characters: code page 932 as
/// cp932_character_length; the other double-byte code pages a byte 0x81 to
/// 0xFE with the byte after it; UTF-8 a well-formed character; else one byte.
std::size_t character_length(TextCodePage page, std::string_view text, std::size_t at);

/// decode_cp932_text for text of `page`.
std::size_t decode_name_text(std::string_view text, TextCodePage page, char* utf8,
                             std::size_t capacity);

/// Decodes `name` (at most kMaxNameLength bytes) as code page 932 into UTF-8.
void decode_cp932_name(std::string_view name, ShownName* shown);

/// decode_cp932_name for a name of `page`.
void decode_name(std::string_view name, TextCodePage page, ShownName* shown);

/// The entry's name as shown and created: decoded from `page` with
/// `unicode`, else its bytes.
ShownName shown_name_of(const ArchiveEntry& entry, bool unicode,
                        TextCodePage page = TextCodePage::kCp932);

/// An entry as a run shows it and creates its file: the scan's entry, its
/// name as shown (see shown_name_of), and whether that name is the decoded
/// UTF-8 form (--unicode) rather than the archive's bytes. What is checked,
/// listed or written of one entry travels as one of these.
struct ShownEntry {
  ArchiveEntry entry;
  ShownName shown;
  bool decoded;
  TextCodePage code_page = TextCodePage::kCp932;  ///< what `shown` is decoded from
};

/// `entry` as a run shows it: decoded from `page` with `unicode`, else as
/// its bytes.
ShownEntry show_entry(const ArchiveEntry& entry, bool unicode,
                      TextCodePage page = TextCodePage::kCp932);

}  // namespace parex

#endif  // PAREX_LIBRARY_UNICODE_NAMES_H_

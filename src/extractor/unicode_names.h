// Entry names read as code page 932 text and turned into UTF-8, for
// --unicode: the form under which parex shows a name and creates its file.
//
// The name is cut into characters by the same rule as the name check: a byte
// 0x81 to 0x9F or 0xE0 to 0xFC begins a two-byte character together with the
// byte after it. The system's converter turns each character into UTF-8.
// Every byte of a character that is none (0x80, 0xA0, 0xFD to 0xFF alone, a
// lead byte without a second byte in 0x40 to 0x7E or 0x80 to 0xFC, or a pair
// the converter does not know) becomes U+FFFD, one for each byte, so the name
// keeps one column per byte. So does a character that converts to U+0000 or
// to a C1 control (U+0080 to U+009F), which a terminal could obey.
#ifndef PAREX_EXTRACTOR_UNICODE_NAMES_H_
#define PAREX_EXTRACTOR_UNICODE_NAMES_H_

#include <cstddef>
#include <string_view>

#include "archive/archive.h"
#include "platform/platform.h"

namespace parex {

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

/// Decodes `name` (at most kMaxNameLength bytes) as code page 932 into UTF-8.
void decode_cp932_name(std::string_view name, ShownName* shown);

/// The entry's name as shown and created: decoded with `unicode`, else its bytes.
ShownName shown_name_of(const ArchiveEntry& entry, bool unicode);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_UNICODE_NAMES_H_

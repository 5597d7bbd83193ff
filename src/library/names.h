// The name rules: which entry names unpacking may create in its target
// directory. An archive's names are code page 932 bytes, whatever the
// system's own code page, so a 0x5C that is the second byte of a character
// is no backslash; on top of that the system has its own reserved names.
#ifndef PAREX_LIBRARY_NAMES_H_
#define PAREX_LIBRARY_NAMES_H_

#include <string_view>

#include "archive/archive.h"
#include "library/unicode_names.h"

namespace parex {

/// True if `byte` begins a two-byte character of code page 932; the byte
/// after it belongs to that character, whatever its value.
inline bool is_cp932_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

/// How many bytes of `text` the code page 932 character at `text[at]` takes,
/// as every rule that reads code page 932 cuts it (the name check, the
/// matcher, the decoding, the library's offsets): a lead byte and the byte
/// after it, whatever that byte's value, else one byte (a lead byte that
/// ends the text included).
inline std::size_t cp932_character_length(std::string_view text, std::size_t at) {
  return is_cp932_lead_byte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

/// True if `name` may be created in the current directory: not empty, not "."
/// or "..", no slash or colon anywhere, no backslash that stands as a code
/// page 932 character of its own, and no name the system reserves.
bool is_plain_file_name(std::string_view name);

/// True if the UTF-8 name `name` may be created as it stands: not empty, not
/// "." or "..", no slash, backslash, colon or U+0000 anywhere, and no name
/// the system reserves. Checked on top of the archive bytes' own check, so a
/// converter that turned some character into a separator cannot make the
/// name leave its directory.
bool is_plain_unicode_name(std::string_view name);

/// True if unpacking would create `entry` under its shown name (the
/// entry's bytes, or decoded their UTF-8 form): the bytes pass
/// is_plain_file_name; decoded, they pass its code page 932 rules (when
/// decoded from code page 932) and the
/// decoded name is_plain_unicode_name, which asks the system about the
/// decoded form in place of the bytes (a system that reads bytes in another
/// code page still creates the decoded name as it stands).
bool is_creatable_name(const ShownEntry& entry);

// Whether a name would be read as an option where a later command line
// names the file: it begins with '-'.
bool name_reads_as_option(std::string_view name);

/// True if unpacking would create the names `a` and `b`, as shown (their
/// bytes, or with `unicode` their UTF-8 form), as one file: the system takes
/// them for the same name (letter case, where its file names ignore it), so
/// the later would replace the earlier.
bool is_same_created_name(std::string_view a, std::string_view b, bool unicode);

/// True if `a` and `b` may be one file in a folder whose comparison of
/// names parex does not know (NameFolding::kUnknown: FAT, a network share, a
/// case-folding folder): equal but for the case of ASCII letters and
/// trailing dots and spaces. Pure, and on purpose not same_file_name: that
/// one is the system's own comparison, the rule wherever the file system's
/// is known; this one guesses wide where it is not, since taking two files
/// for one only costs -j an order, while taking one file for two lets two
/// workers write it at once. Letters beyond ASCII and short aliases it does
/// not guess: -j's needs_order works such an archive in order.
bool may_be_one_name(std::string_view a, std::string_view b);

}  // namespace parex

#endif  // PAREX_LIBRARY_NAMES_H_

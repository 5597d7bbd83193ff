#include "library/unicode_names.h"

#include <cstdint>
#include <cstring>

#include "library/names.h"
#include "library/utf8.h"

namespace parex {

namespace {

// True if `byte` is ASCII that code page 932 shares, which decodes as
// itself (0x00 decodes to a character a name must not hold).
bool is_shared_ascii(unsigned char byte) { return byte >= 0x01 && byte <= 0x7F; }

bool is_second_byte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// Bytes that begin no character of code page 932, alone or as a lead.
bool is_never_a_character(unsigned char byte) {
  return byte == 0x80 || byte == 0xA0 || byte >= 0xFD;
}

// The scalar value of `utf8` if it is exactly one well-formed UTF-8
// character, or -1.
std::int32_t single_scalar(const char* utf8, std::size_t length) {
  const Utf8Char c = utf8_char_at({utf8, length}, 0);
  return c.length == length ? static_cast<std::int32_t>(c.scalar) : -1;
}

// Converts one character; false if it is none or converts to something a
// name must not hold.
bool convert_character(TextCodePage page, std::string_view character,
                       char (&utf8)[kMaxUtf8CharLength], std::size_t* length) {
  if (!char_to_utf8(page, character, utf8, length)) return false;
  const std::int32_t scalar = single_scalar(utf8, *length);
  return scalar > 0 && !(scalar >= 0x80 && scalar <= 0x9F);
}

// Appends `piece` to the `*length` bytes of `utf8` if it fits in `capacity`.
bool append(char* utf8, std::size_t capacity, std::size_t* length, std::string_view piece) {
  if (capacity - *length < piece.size()) return false;
  *length += piece.copy(utf8 + *length, piece.size());
  return true;
}

// Appends the UTF-8 form of one `character` of `page`: what the converter
// makes of it, or one U+FFFD for each of its bytes. False if that does not
// fit.
bool append_character(TextCodePage page, std::string_view character, bool structurally_sound,
                      char* utf8, std::size_t capacity, std::size_t* length) {
  char converted[kMaxUtf8CharLength];
  std::size_t converted_length = 0;
  if (structurally_sound && convert_character(page, character, converted, &converted_length)) {
    return append(utf8, capacity, length, {converted, converted_length});
  }
  for (std::size_t k = 0; k < character.size(); ++k) {
    if (!append(utf8, capacity, length, kReplacementCharacter)) return false;
  }
  return true;
}

// How many bytes the character at `text[i]` (a byte outside ASCII) takes
// in `page`, and whether they can be one at all. Code page 932 cuts as the
// name check does; the other double-byte code pages take a byte 0x81 to
// 0xFE with the byte after it; UTF-8 takes a well-formed character, else a
// byte alone.
struct CharacterCut {
  std::size_t width;
  bool structurally_sound;
};

CharacterCut cut_character(TextCodePage page, std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  const bool has_next = i + 1 < text.size();
  switch (page) {
    case TextCodePage::kCp932:
      if (is_cp932_lead_byte(byte)) {
        // The byte after a lead byte belongs to its character, as in the
        // name check, even when the pair turns out to be no character.
        const std::size_t width = cp932_character_length(text, i);
        return {width, width == 2 && is_second_byte(static_cast<unsigned char>(text[i + 1]))};
      }
      return {1, !is_never_a_character(byte)};
    case TextCodePage::kCp936:
    case TextCodePage::kCp949:
    case TextCodePage::kCp950:
      if (byte >= 0x81 && byte <= 0xFE) return {has_next ? 2u : 1u, has_next};
      return {1, true};  // the converter tells (0x80 is the euro sign in 936)
    case TextCodePage::kUtf8: {
      const Utf8Char c = utf8_char_at(text, i);
      return {c.length == 0 ? 1u : c.length, c.length != 0};
    }
  }
  return {1, false};
}

constexpr std::string_view kTextCodePageNames[kTextCodePageCount] = {"cp932", "cp936", "cp949",
                                                                     "cp950", "utf-8"};

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view text_code_page_name(TextCodePage page) {
  return kTextCodePageNames[static_cast<std::size_t>(page)];
}

bool text_code_page_named(std::string_view name, TextCodePage* page) {
  for (std::size_t i = 0; i < kTextCodePageCount; ++i) {
    if (same_ignoring_ascii_case(name, kTextCodePageNames[i])) {
      *page = static_cast<TextCodePage>(i);
      return true;
    }
  }
  return false;
}

bool needs_cp932_converter(std::string_view text) {
  for (const char c : text) {
    if (!is_shared_ascii(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

std::size_t character_length(TextCodePage page, std::string_view text, std::size_t at) {
  return cut_character(page, text, at).width;
}

std::size_t decode_name_text(std::string_view text, TextCodePage page, char* utf8,
                             std::size_t capacity) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // ASCII is taken as it is, so a name made of it alone never opens the
    // system's converter (which gives the same bytes, at a cost). Every code
    // page here shares it.
    if (is_shared_ascii(byte)) {
      if (!append(utf8, capacity, &length, text.substr(i, 1))) break;
      ++i;
      continue;
    }
    const CharacterCut cut = cut_character(page, text, i);
    if (!append_character(page, text.substr(i, cut.width), cut.structurally_sound, utf8, capacity,
                          &length)) {
      break;
    }
    i += cut.width;
  }
  return length;
}

std::size_t decode_cp932_text(std::string_view text, char* utf8, std::size_t capacity) {
  return decode_name_text(text, TextCodePage::kCp932, utf8, capacity);
}

void decode_name(std::string_view name, TextCodePage page, ShownName* shown) {
  shown->length =
      decode_name_text(name.substr(0, kMaxNameLength), page, shown->bytes, kMaxShownNameLength);
  shown->bytes[shown->length] = '\0';
}

void decode_cp932_name(std::string_view name, ShownName* shown) {
  decode_name(name, TextCodePage::kCp932, shown);
}

ShownEntry show_entry(const ArchiveEntry& entry, bool unicode, TextCodePage page) {
  return {entry, shown_name_of(entry, unicode, page), unicode, page};
}

ShownName shown_name_of(const ArchiveEntry& entry, bool unicode, TextCodePage page) {
  ShownName shown;
  if (unicode) {
    decode_name(entry_name(entry), page, &shown);
  } else {
    std::memcpy(shown.bytes, entry.name, entry.name_length + 1);
    shown.length = entry.name_length;
  }
  return shown;
}

}  // namespace parex

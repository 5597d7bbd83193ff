#include "extractor/unicode_names.h"

#include <cstdint>
#include <cstring>

#include "extractor/names.h"
#include "extractor/utf8.h"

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
bool convert_character(std::string_view character, char (&utf8)[kMaxUtf8CharLength],
                       std::size_t* length) {
  if (!cp932_char_to_utf8(character, utf8, length)) return false;
  const std::int32_t scalar = single_scalar(utf8, *length);
  return scalar > 0 && !(scalar >= 0x80 && scalar <= 0x9F);
}

// Appends `piece` to the `*length` bytes of `utf8` if it fits in `capacity`.
bool append(char* utf8, std::size_t capacity, std::size_t* length, std::string_view piece) {
  if (capacity - *length < piece.size()) return false;
  *length += piece.copy(utf8 + *length, piece.size());
  return true;
}

// Appends the UTF-8 form of one code page 932 `character`: what the
// converter makes of it, or one U+FFFD for each of its bytes. False if that
// does not fit.
bool append_character(std::string_view character, bool structurally_sound, char* utf8,
                      std::size_t capacity, std::size_t* length) {
  char converted[kMaxUtf8CharLength];
  std::size_t converted_length = 0;
  if (structurally_sound && convert_character(character, converted, &converted_length)) {
    return append(utf8, capacity, length, {converted, converted_length});
  }
  for (std::size_t k = 0; k < character.size(); ++k) {
    if (!append(utf8, capacity, length, kReplacementCharacter)) return false;
  }
  return true;
}

}  // namespace

bool needs_cp932_converter(std::string_view text) {
  for (const char c : text) {
    if (!is_shared_ascii(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

std::size_t decode_cp932_text(std::string_view text, char* utf8, std::size_t capacity) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // ASCII is taken as it is, so a name made of it alone never opens the
    // system's converter (which gives the same bytes, at a cost).
    if (is_shared_ascii(byte)) {
      if (!append(utf8, capacity, &length, text.substr(i, 1))) break;
      ++i;
      continue;
    }
    std::size_t width = 1;
    bool structurally_sound = !is_never_a_character(byte);
    if (is_cp932_lead_byte(byte)) {
      // The byte after a lead byte belongs to its character, as in the name
      // check, even when the pair turns out to be no character.
      width = i + 1 < text.size() ? 2 : 1;
      structurally_sound = width == 2 && is_second_byte(static_cast<unsigned char>(text[i + 1]));
    }
    if (!append_character(text.substr(i, width), structurally_sound, utf8, capacity, &length)) {
      break;
    }
    i += width;
  }
  return length;
}

void decode_cp932_name(std::string_view name, ShownName* shown) {
  shown->length =
      decode_cp932_text(name.substr(0, kMaxNameLength), shown->bytes, kMaxShownNameLength);
  shown->bytes[shown->length] = '\0';
}

ShownName shown_name_of(const ArchiveEntry& entry, bool unicode) {
  ShownName shown;
  if (unicode) {
    decode_cp932_name(entry_name(entry), &shown);
  } else {
    std::memcpy(shown.bytes, entry.name, entry.name_length + 1);
    shown.length = entry.name_length;
  }
  return shown;
}

}  // namespace parex

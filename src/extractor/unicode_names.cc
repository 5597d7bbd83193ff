#include "extractor/unicode_names.h"

#include <cstdint>
#include <cstring>

#include "extractor/names.h"

namespace parex {

namespace {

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
  const auto first = static_cast<unsigned char>(utf8[0]);
  std::size_t expected;
  std::uint32_t value;
  if (first < 0x80) {
    expected = 1, value = first;
  } else if (first >= 0xC2 && first <= 0xDF) {
    expected = 2, value = first & 0x1Fu;
  } else if (first >= 0xE0 && first <= 0xEF) {
    expected = 3, value = first & 0x0Fu;
  } else if (first >= 0xF0 && first <= 0xF4) {
    expected = 4, value = first & 0x07u;
  } else {
    return -1;
  }
  if (length != expected) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(utf8[i]);
    if ((next & 0xC0u) != 0x80u) return -1;
    value = value << 6 | (next & 0x3Fu);
  }
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return -1;
  }
  return static_cast<std::int32_t>(value);
}

// Converts one character; false if it is none or converts to something a
// name must not hold.
bool convert_character(std::string_view character, char (&utf8)[kMaxUtf8CharLength],
                       std::size_t* length) {
  if (!cp932_char_to_utf8(character, utf8, length)) return false;
  const std::int32_t scalar = single_scalar(utf8, *length);
  return scalar > 0 && !(scalar >= 0x80 && scalar <= 0x9F);
}

void append(ShownName* shown, std::string_view text) {
  text.copy(shown->bytes + shown->length, text.size());
  shown->length += text.size();
}

}  // namespace

void decode_cp932_name(std::string_view name, ShownName* shown) {
  shown->length = 0;
  for (std::size_t i = 0; i < name.size() && i < kMaxNameLength;) {
    const auto byte = static_cast<unsigned char>(name[i]);
    std::size_t width = 1;
    bool structurally_sound = !is_never_a_character(byte);
    if (is_cp932_lead_byte(byte)) {
      // The byte after a lead byte belongs to its character, as in the name
      // check, even when the pair turns out to be no character.
      width = i + 1 < name.size() ? 2 : 1;
      structurally_sound = width == 2 && is_second_byte(static_cast<unsigned char>(name[i + 1]));
    }
    char utf8[kMaxUtf8CharLength];
    std::size_t length = 0;
    if (structurally_sound && convert_character(name.substr(i, width), utf8, &length)) {
      append(shown, {utf8, length});
    } else {
      for (std::size_t k = 0; k < width; ++k) append(shown, kReplacementCharacter);
    }
    i += width;
  }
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

#include "library/utf8.h"

namespace parex {

namespace {

// What a first byte says about its character: how many bytes it has, the
// value bits it holds and the smallest value that needs that many bytes.
struct Utf8Lead {
  std::size_t length;  // 0: no character begins with this byte
  std::uint32_t bits;
  std::uint32_t smallest;
};

Utf8Lead lead_of(unsigned char byte) {
  if (byte < 0x80) return {1, byte, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, byte & 0x1Fu, 0x80};
  if (byte >= 0xE0 && byte <= 0xEF) return {3, byte & 0x0Fu, 0x800};
  if (byte >= 0xF0 && byte <= 0xF4) return {4, byte & 0x07u, 0x10000};
  return {0, 0, 0};
}

}  // namespace

Utf8Char utf8_char_at(std::string_view text, std::size_t at) {
  const Utf8Lead lead = lead_of(static_cast<unsigned char>(text[at]));
  if (lead.length == 0 || text.size() - at < lead.length) return {0, 0};
  std::uint32_t value = lead.bits;
  for (std::size_t i = 1; i < lead.length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0u) != 0x80u) return {0, 0};
    value = value << 6 | (next & 0x3Fu);
  }
  if (value < lead.smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {0, 0};
  }
  return {value, lead.length};
}

}  // namespace parex

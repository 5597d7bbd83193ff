#include "extractor/terminal_text.h"

#include <cstdint>
#include <cstring>

#include "library/unicode_names.h"
#include "library/utf8.h"

namespace parex {

namespace {

// What names of the kCodePage932 form are text of (read_names_on_terminals_as).
TextCodePage names_page = TextCodePage::kCp932;

// The most of a name of another code page that a code page 932 terminal is
// shown: more than any line quotes.
constexpr std::size_t kMaxQuotedTerminalText = 4096;

// True if a terminal that reads UTF-8 could act on the character `scalar`
// instead of drawing it: the C0 controls, DEL and the C1 controls, and the
// bidirectional formatting characters (the Arabic letter mark, the
// left-to-right and right-to-left marks, embeddings, overrides and
// isolates), with which a name could be made to read as another.
bool is_utf8_control(std::uint32_t scalar) {
  return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) || scalar == 0x061C ||
         scalar == 0x200E || scalar == 0x200F || (scalar >= 0x202A && scalar <= 0x202E) ||
         (scalar >= 0x2066 && scalar <= 0x2069);
}

// True if a byte shows as '?' on a terminal of `charset` that reads bytes
// one by one or as code page 932.
bool is_masked_byte(unsigned char byte, TerminalCharset charset) {
  if (charset == TerminalCharset::kCodePage932) return byte < 0x20 || byte == 0x7F;
  return byte < 0x20 || byte > 0x7E;
}

// Replaces, within the first `length` bytes of `text`, each character that
// is a control and each byte that begins no well-formed UTF-8 character by
// one '?'; returns the new length. The text only shrinks, so each
// character is read before anything is written over it.
std::size_t mask_utf8_in_place(char* text, std::size_t length) {
  const std::string_view original(text, length);
  std::size_t written = 0;
  for (std::size_t read = 0; read < length;) {
    const Utf8Char c = utf8_char_at(original, read);
    if (c.length == 0 || is_utf8_control(c.scalar)) {
      text[written++] = '?';
      read += c.length == 0 ? 1 : c.length;
      continue;
    }
    std::memmove(text + written, text + read, c.length);
    written += c.length;
    read += c.length;
  }
  return written;
}

std::size_t mask_bytes_in_place(char* text, std::size_t length, TerminalCharset charset) {
  for (std::size_t i = 0; i < length; ++i) {
    if (is_masked_byte(static_cast<unsigned char>(text[i]), charset)) text[i] = '?';
  }
  return length;
}

// Copies as much of `text` as fits.
std::size_t copy_text(std::string_view text, char* shown, std::size_t capacity) {
  return text.substr(0, capacity).copy(shown, capacity);
}

// Converts UTF-8 text into code page 932 one character at a time: a
// character that code page 932 lacks, and each byte that begins no
// well-formed character, becomes '?'.
std::size_t utf8_text_to_cp932(std::string_view text, char* shown, std::size_t capacity) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8_char_at(text, i);
    const std::size_t width = c.length == 0 ? 1 : c.length;
    char converted[2];
    std::size_t converted_length = 1;
    if (c.length == 1) {
      converted[0] = text[i];  // ASCII is the same in both, converter or not
    } else if (c.length == 0 || !utf8_to_cp932(text.substr(i, width), converted, sizeof converted,
                                               &converted_length)) {
      converted[0] = '?';
      converted_length = 1;
    }
    if (capacity - length < converted_length) break;
    std::memcpy(shown + length, converted, converted_length);
    length += converted_length;
    i += width;
  }
  return length;
}

// `text` in the character set `charset` reads, before any masking.
std::size_t encode_for(std::string_view text, TextForm form, TerminalCharset charset, char* shown,
                       std::size_t capacity) {
  if (charset == TerminalCharset::kUtf8) {
    if (form == TextForm::kCodePage932) return decode_name_text(text, names_page, shown, capacity);
    std::size_t length = 0;
    // Where an argument does not convert, its bytes are kept: masking makes
    // every byte of them that is no UTF-8 a '?'.
    if (form == TextForm::kArgument && argument_to_utf8(text, shown, capacity, &length)) {
      return length;
    }
  } else if (charset == TerminalCharset::kCodePage932 && form == TextForm::kUtf8) {
    return utf8_text_to_cp932(text, shown, capacity);
  } else if (charset == TerminalCharset::kCodePage932 && form == TextForm::kCodePage932 &&
             names_page != TextCodePage::kCp932) {
    // A name of another code page, decoded and then shown in code page 932.
    static char decoded[terminal_text_capacity(kMaxQuotedTerminalText)];
    const std::size_t length = decode_name_text(text.substr(0, kMaxQuotedTerminalText), names_page,
                                                decoded, sizeof decoded);
    return utf8_text_to_cp932({decoded, length}, shown, capacity);
  }
  return copy_text(text, shown, capacity);
}

}  // namespace

void read_names_on_terminals_as(TextCodePage page) { names_page = page; }

std::size_t terminal_text(std::string_view text, TextForm form, TerminalCharset charset,
                          char* shown, std::size_t capacity) {
  // Without a converter code page 932 text cannot be decoded: each byte
  // outside printable ASCII shows as '?' then, as on a terminal of another
  // character set. Text of ASCII alone needs none, and shows the same
  // either way, so it is not even asked for.
  if (charset == TerminalCharset::kUtf8 && form == TextForm::kCodePage932 &&
      needs_cp932_converter(text) && !conversion_available(names_page)) {
    charset = TerminalCharset::kOther;
  }
  const std::size_t length = encode_for(text, form, charset, shown, capacity);
  switch (charset) {
    case TerminalCharset::kNone:
      return length;
    case TerminalCharset::kUtf8:
      return mask_utf8_in_place(shown, length);
    case TerminalCharset::kCodePage932:
    case TerminalCharset::kOther:
      return mask_bytes_in_place(shown, length, charset);
  }
  return length;
}

std::size_t terminal_text_columns(std::string_view shown, TerminalCharset charset) {
  if (charset != TerminalCharset::kUtf8) return shown.size();
  std::size_t columns = 0;
  for (std::size_t i = 0; i < shown.size();) {
    const Utf8Char c = utf8_char_at(shown, i);
    if (c.length == 0) {
      ++columns;
      ++i;
      continue;
    }
    columns += static_cast<std::size_t>(display_width(c.scalar));
    i += c.length;
  }
  return columns;
}

}  // namespace parex

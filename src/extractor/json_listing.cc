/*
 * Builds single-line JSON objects in a caller's fixed buffer, without allocating. Both formatters
 * wrap that buffer in a JsonText and append fixed punctuation, escaped strings, hexadecimal and
 * numbers in output order. Every append ends in put, which alone advances the length, so the
 * bounds check lives in one place. Names appear twice, as readable text and as hexadecimal of the
 * raw bytes, because decoding can lose information.
 */
#include "extractor/json_listing.h"

#include <algorithm>
#include <cstdio>

#include "archive/archive.h"
#include "library/utf8.h"

namespace parex {

namespace {

// Text gathered into a caller's buffer. The capacity is reckoned for the
// longest object; past it, text is dropped rather than written out of bounds.
struct JsonText {
  char* bytes;
  std::size_t capacity;  // including the terminating 0x00
  // Stays at or below capacity - 1, so the subtraction in put cannot wrap and the terminator has a
  // place.
  std::size_t length;
};

void put(JsonText* out, std::string_view text) {
  const std::size_t room = out->capacity - 1 - out->length;
  out->length += text.copy(out->bytes + out->length, std::min(room, text.size()));
}

// Writes one number by `format`, which takes 20 bytes at most: the digits of
// a 64-bit number, or a \u escape.
template <typename Number>
void put_number(JsonText* out, const char* format, Number number) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, format, number);
  // snprintf returns the length it wanted, not what it stored, hence the clamp to the digits
  // really present.
  if (length > 0) put(out, {digits, std::min(static_cast<std::size_t>(length), sizeof digits - 1)});
}

bool needs_unicode_escape(std::uint32_t scalar) {
  return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
}

// Writes `scalar` as \u escapes: one, or a surrogate pair past U+FFFF.
void put_escaped(JsonText* out, std::uint32_t scalar) {
  if (scalar > 0xFFFF) {
    const std::uint32_t above = scalar - 0x10000;
    put_number(out, "\\u%04x", static_cast<unsigned>(0xD800 + (above >> 10)));
    scalar = 0xDC00 + (above & 0x3FF);
  }
  put_number(out, "\\u%04x", static_cast<unsigned>(scalar));
}

void put_string(JsonText* out, std::string_view text, bool ascii_only) {
  put(out, "\"");
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8_char_at(text, i);
    if (c.length == 0) {
      if (ascii_only) {
        put_escaped(out, 0xFFFD);
      } else {
        put(out, kReplacementCharacter);
      }
      // Skipping just one byte lets decoding resume at the next one, so a cut sequence such as E3
      // 82 gives two replacement characters.
      ++i;
      continue;
    }
    if (needs_unicode_escape(c.scalar) || (ascii_only && c.scalar >= 0x80)) {
      put_escaped(out, c.scalar);
    } else {
      if (c.scalar == '"' || c.scalar == '\\') put(out, "\\");
      put(out, text.substr(i, c.length));
    }
    i += c.length;
  }
  put(out, "\"");
}

void put_hex(JsonText* out, std::string_view bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  put(out, "\"");
  for (const char byte : bytes) {
    // Where char is signed, a byte such as 0x83 would be negative and index outside kDigits; as
    // unsigned it gives "83".
    const auto value = static_cast<unsigned char>(byte);
    const char pair[2] = {kDigits[value >> 4], kDigits[value & 0x0F]};
    put(out, {pair, 2});
  }
  put(out, "\"");
}

void put_problems(JsonText* out, const JsonProblems& problems, bool ascii_only) {
  put(out, ", \"problems\": [");
  const std::size_t count = std::min(problems.count, kMaxJsonProblems);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) put(out, ", ");
    // The cut counts bytes and may split a character; put_string turns the leftover bytes into
    // U+FFFD, so the string stays valid.
    put_string(out, problems.items[i].substr(0, kMaxJsonProblemLength), ascii_only);
  }
  put(out, "]");
}

}  // namespace

std::size_t format_json_entry(const ArchiveEntry& entry, std::uint64_t archive_length,
                              const std::string_view* archive, const JsonProblems* problems,
                              bool ascii_only, char (&line)[kJsonLineCapacity],
                              const JsonChecksum* checksum, TextCodePage page) {
  JsonText out{line, sizeof line, 0};
  ShownName decoded;
  decode_name(entry_name(entry), page, &decoded);
  put(&out, "{");
  if (archive != nullptr) {
    put(&out, "\"archive\": ");
    put_string(&out, archive->substr(0, kMaxJsonArchiveLength), ascii_only);
    put(&out, ", ");
  }
  put(&out, "\"name\": ");
  put_string(&out, shown_name_text(decoded), ascii_only);
  put(&out, ", \"name_bytes\": ");
  put_hex(&out, entry_name(entry));
  put(&out, ", \"start\": ");
  put_number(&out, "%u", static_cast<unsigned>(entry.start));
  put(&out, ", \"size\": ");
  put_number(&out, "%d", static_cast<int>(entry.size));
  put(&out, ", \"past_end\": ");
  // An entry at 4096 of 100 bytes in an archive of 4146 gives 50.
  put_number(&out, "%llu", static_cast<unsigned long long>(bytes_past_end(entry, archive_length)));
  if (checksum != nullptr) {
    put(&out, ", ");
    put_string(&out, checksum->key, ascii_only);
    put(&out, ": ");
    put_string(&out, checksum->hex, ascii_only);
  }
  if (problems != nullptr) put_problems(&out, *problems, ascii_only);
  put(&out, "}\n");
  line[out.length] = '\0';
  return out.length;
}

std::size_t format_json_file(std::string_view name, bool ascii_only,
                             char (&line)[kJsonLineCapacity]) {
  JsonText out{line, sizeof line, 0};
  put(&out, "{\"name\": ");
  // Half the path limit, since the name is written twice: 2048 bytes at up to six each escaped
  // plus two each in hexadecimal make 16384, within the 24576 that the capacity reserves for a
  // path.
  put_string(&out, name.substr(0, kMaxJsonArchiveLength / 2), ascii_only);
  put(&out, ", \"name_bytes\": ");
  put_hex(&out, name.substr(0, kMaxJsonArchiveLength / 2));
  put(&out, ", \"state\": \"extra\"}\n");
  // Always in bounds, as put keeps the last byte free.
  line[out.length] = '\0';
  return out.length;
}

}  // namespace parex

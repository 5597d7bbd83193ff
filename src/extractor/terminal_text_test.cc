#include "extractor/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace parex {
namespace {

constexpr TerminalCharset kFile = TerminalCharset::kNone;
constexpr TerminalCharset kUtf8 = TerminalCharset::kUtf8;
constexpr TerminalCharset kCp932 = TerminalCharset::kCodePage932;
constexpr TerminalCharset kOther = TerminalCharset::kOther;
constexpr TextForm kStored = TextForm::kCodePage932;
constexpr TextForm kDecoded = TextForm::kUtf8;
constexpr TextForm kArgument = TextForm::kArgument;

std::string shown(std::string_view text, TextForm form, TerminalCharset charset) {
  std::string out(terminal_text_capacity(text.size()), '\0');
  out.resize(terminal_text(text, form, charset, out.data(), out.size()));
  return out;
}

TEST(TerminalText, EachCharsetGetsItsOwnFormWithEveryControlMasked) {
  ASSERT_TRUE(cp932_conversion_available());
  const std::string fffd = "\uFFFD";
  struct Case {
    std::string text;
    TextForm form;
    TerminalCharset charset;
    std::string expected;
  };
  const Case cases[] = {
      // Names from an archive whose bytes are C1 controls or a right-to-left
      // override when read as UTF-8: CSI 2J, OSC 0;X ST, U+202E.
      {"\xC2\x9B\x32J", kStored, kFile, "\xC2\x9B\x32J"},
      {"\xC2\x9B\x32J", kStored, kUtf8, "\uFF82" + fffd + fffd + "J"},
      {"\xC2\x9B\x32J", kStored, kCp932, "\xC2\x9B\x32J"},
      {"\xC2\x9B\x32J", kStored, kOther, "??2J"},
      {"\xE2\x80\xAETXT.EXE", kStored, kUtf8, "\u7AB6\uFF6ETXT.EXE"},
      {"\xE2\x80\xAETXT.EXE", kStored, kCp932, "\xE2\x80\xAETXT.EXE"},
      {"\xE2\x80\xAETXT.EXE", kStored, kOther, "???TXT.EXE"},
      {"\xC2\x9D\x30;X\xC2\x9C", kStored, kUtf8, "\uFF82" + fffd + fffd + ";X\uFF82" + fffd},
      {"\xC2\x9D\x30;X\xC2\x9C", kStored, kOther, "??0;X??"},
      // C0 controls and DEL, everywhere.
      {"\x1B[2J\x07\x7F", kStored, kUtf8, "?[2J??"},
      {"\x1B[2J\x07\x7F", kStored, kCp932, "?[2J??"},
      {"\x81\x1B[2J", kStored, kCp932, "\x81?[2J"},
      {"\x1B[2J\x07\x7F", kStored, kOther, "?[2J??"},
      {"\x1B[2J", kStored, kFile, "\x1B[2J"},
      // Ordinary Japanese names: decoded, as their bytes, or each byte
      // outside printable ASCII as '?'.
      {"\x83\x5C\x83\x74.TXT", kStored, kUtf8, "\u30BD\u30D5.TXT"},
      {"\x83\x5C\x83\x74.TXT", kStored, kCp932, "\x83\x5C\x83\x74.TXT"},
      {"\x83\x5C\x83\x74.TXT", kStored, kOther, "?\\?t.TXT"},
      // UTF-8 text (a name under --unicode, a pattern under -U): controls and
      // bidirectional formatting characters masked, one '?' each, and every
      // byte that begins no character.
      {"a\u202Eb\u2066c\u2069\u200F\u061C.TXT", kDecoded, kUtf8, "a?b?c???.TXT"},
      {"\xC2\x9B\x32J\xC2\x9D\xC2\x85", kDecoded, kUtf8, "?2J??"},
      {"\u30BD\u00E9", kDecoded, kUtf8, "\u30BD\u00E9"},
      {"\xFF\xE3\x83\x41\xED\xA0\x80", kDecoded, kUtf8, "???A???"},
      // Back into code page 932 for its terminal; '?' for what it lacks.
      {"\u30BD\u30D5.TXT", kDecoded, kCp932, "\x83\x5C\x83\x74.TXT"},
      {"\u00E9\x1B\u202E\xFF.", kDecoded, kCp932, "????."},
      {"\u30BD\xC2\x9B", kDecoded, kOther, "?????"},
      // Command-line words as typed: UTF-8 in a UTF-8 locale.
      {"\x1B[2Jfoo", kArgument, kUtf8, "?[2Jfoo"},
      {"\x1B[2Jfoo", kArgument, kCp932, "?[2Jfoo"},
      {"\x1B[2Jfoo", kArgument, kOther, "?[2Jfoo"},
      {"\x1B[2Jfoo", kArgument, kFile, "\x1B[2Jfoo"},
      {"\xC2\x9B\x32J\u202E\u30BD", kArgument, kUtf8, "?2J?\u30BD"},
      {"\x83\x5C\x9B", kArgument, kCp932, "\x83\x5C\x9B"},
      {"\xC2\x9B\x32J", kArgument, kOther, "??2J"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.text, c.form, c.charset), c.expected)
        << c.text << " form " << static_cast<int>(c.form) << " charset "
        << static_cast<int>(c.charset);
  }
}

TEST(TerminalText, StopsAtTheRoomGiven) {
  // Decoded text may be three times as long; what does not fit is left out
  // whole, never cut inside a character.
  char room[7];
  EXPECT_EQ(std::string(
                room, terminal_text("\x83\x5C\x83\x74\x83\x5C", kStored, kUtf8, room, sizeof room)),
            "\u30BD\u30D5");
  EXPECT_EQ(std::string(room, terminal_text("\x1B[2JABCDEF", kStored, kOther, room, sizeof room)),
            "?[2JABC");
}

}  // namespace
}  // namespace parex

// The table of our own against the widths of the C library, which a POSIX
// terminal's listing is padded by: for what names can show, both must
// agree, or a listing would line up on one system and not on the other.
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <cwchar>
#include <string>

#include "platform/east_asian_width.h"

namespace parex {
namespace {

bool is_lead_byte(int byte) { return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0; }

// The one character that the code page 932 character `bytes` decodes to,
// or 0 if it decodes to none or to more than one.
char32_t decoded(iconv_t converter, std::string bytes) {
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = bytes.data();
  std::size_t in_left = bytes.size();
  char32_t out[2];
  char* out_bytes = reinterpret_cast<char*>(out);
  std::size_t out_left = sizeof out;
  if (::iconv(converter, &in, &in_left, &out_bytes, &out_left) == static_cast<std::size_t>(-1) ||
      out_left != sizeof out - sizeof out[0]) {
    return 0;
  }
  return out[0];
}

TEST(EastAsianColumns, AgreesWithTheCLibraryOnEveryCodePage932Character) {
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  ASSERT_NE(utf8, locale_t{}) << "no C.UTF-8 locale";
  const iconv_t converter = ::iconv_open("UTF-32LE", "CP932");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  const locale_t previous = ::uselocale(utf8);
  int compared = 0;
  for (int first = 0x20; first <= 0xFC; ++first) {
    const bool two_bytes = is_lead_byte(first);
    for (int second = two_bytes ? 0x40 : -1; second <= (two_bytes ? 0xFC : -1); ++second) {
      std::string bytes(1, static_cast<char>(first));
      if (second >= 0) bytes += static_cast<char>(second);
      const char32_t character = decoded(converter, bytes);
      if (character < 0x20 || (character >= 0x7F && character <= 0x9F)) continue;
      ++compared;
      EXPECT_EQ(east_asian_columns(character), ::wcwidth(static_cast<wchar_t>(character)))
          << std::hex << first << " " << second << " U+" << static_cast<unsigned>(character);
    }
  }
  ::uselocale(previous);
  ::freelocale(utf8);
  ::iconv_close(converter);
  // The two-byte characters are thousands: a converter that decoded none
  // would leave nothing compared.
  EXPECT_GT(compared, 7000);
}

}  // namespace
}  // namespace parex

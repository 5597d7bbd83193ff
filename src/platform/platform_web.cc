// The platform layer of the page's WebAssembly build: only what the pure
// core calls (the name rules and the code page conversion), as the Linux
// build has them, so the page finds what `parex -t` finds there. A name is
// any bytes but a separator or NUL, compared byte for byte; code page 932
// is decoded by the browser's own Shift_JIS decoder, as the program uses
// each system's converter. The page has no files, streams or console: the
// rest of platform.h has no implementation here, and a source that called
// it would not link.
#include <emscripten/emscripten.h>

#include "platform/platform.h"

namespace parex {

namespace {

// Decodes one character of the code page whose browser label is
// `label` (`count` bytes at `bytes`) with the browser's decoder, refusing
// whatever it does not read as exactly one character; writes its UTF-8 form
// (at most `capacity` bytes) to `utf8` and returns the length, or 0.
// clang-format off
EM_JS(int, browser_decode, (const char* label, const char* bytes, int count, char* utf8,
                            int capacity), {
  const name = UTF8ToString(label);
  if (!Module.parexDecoders) Module.parexDecoders = {};
  if (!Module.parexDecoders[name]) Module.parexDecoders[name] = new TextDecoder(name, {fatal: true});
  if (!Module.parexUtf8) Module.parexUtf8 = new TextEncoder();
  let text;
  try {
    text = Module.parexDecoders[name].decode(HEAPU8.slice(bytes, bytes + count));
  } catch (e) {
    return 0;
  }
  const scalar = text.codePointAt(0);
  if (scalar === undefined || text.length !== (scalar > 0xFFFF ? 2 : 1)) return 0;
  const encoded = Module.parexUtf8.encode(text);
  if (encoded.length > capacity) return 0;
  HEAPU8.set(encoded, utf8);
  return encoded.length;
});
// clang-format on

}  // namespace

bool same_file_name(std::string_view a, std::string_view b, NameEncoding) { return a == b; }

bool is_reserved_name(std::string_view, NameEncoding) { return false; }

// The browser's label of each TextCodePage.
constexpr const char* kBrowserLabels[kTextCodePageCount] = {"shift_jis", "gbk", "euc-kr", "big5",
                                                            "utf-8"};

bool conversion_available(TextCodePage) { return true; }

bool char_to_utf8(TextCodePage page, std::string_view character, char (&utf8)[kMaxUtf8CharLength],
                  std::size_t* length) {
  if (character.empty() || character.size() > kMaxUtf8CharLength) return false;
  const int written =
      browser_decode(kBrowserLabels[static_cast<std::size_t>(page)], character.data(),
                     static_cast<int>(character.size()), utf8, static_cast<int>(sizeof utf8));
  if (written <= 0) return false;
  *length = static_cast<std::size_t>(written);
  return true;
}

}  // namespace parex

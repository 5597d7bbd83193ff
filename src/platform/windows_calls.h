// What the Windows files of the platform layer share: code page 932's
// number, the code page the file functions read byte strings in, and the
// one way a path or name becomes the UTF-16 that the wide functions take
// (platform_windows.cc's, which terminal_windows.cc uses for the command
// line's paths). Used inside src/platform/ only.
#ifndef PAREX_PLATFORM_WINDOWS_CALLS_H_
#define PAREX_PLATFORM_WINDOWS_CALLS_H_

#include <windows.h>

#include <string_view>

#include "platform/platform.h"

namespace parex {

// Code page 932 (Japanese, Shift_JIS with Microsoft's extensions).
inline constexpr UINT kCodePage932 = 932;

/// The code page in which the file functions read byte strings: the ANSI
/// one, or the OEM one if the program was switched to that.
UINT file_api_code_page();

/// A path or file name in UTF-16, 0-terminated, as the wide file functions
/// take it. It holds as many units as the buffer in which the ANSI functions
/// convert a path (MAX_PATH), so every path they could take fits; the wide
/// functions set their own limits beyond that.
struct WidePath {
  wchar_t text[MAX_PATH + 1];
  int length;
};

/// How make_wide_path reads its text.
enum class WideRead {
  /// A path or name for the file functions: a byte string as the ANSI
  /// functions read it (a sequence its code page does not know becomes the
  /// default character), UTF-8 strictly (parex made it, so it is well formed).
  kAsFileFunctions,
  /// A name to compare or check: any sequence its encoding does not know fails.
  kStrictly,
};

/// The one way a WidePath is made: `text`, encoded as `encoding` and read as
/// `read` says, in UTF-16 into `path`; after the path of `folder` (and a
/// backslash where one is needed) when `folder` is given. False if it does
/// not convert or fit, with the thread's last error saying which (a sequence
/// its encoding does not know, or a path too long); `path` may then hold
/// part of it.
bool make_wide_path(std::string_view text, NameEncoding encoding, WideRead read, WidePath* path,
                    const WidePath* folder = nullptr);

}  // namespace parex

#endif  // PAREX_PLATFORM_WINDOWS_CALLS_H_

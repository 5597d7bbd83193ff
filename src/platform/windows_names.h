// The file names that Windows reads as something other than a plain file of
// the current directory, as pure checks over UTF-16 text. Only the Windows
// platform layer uses them; they are built for every system so that every
// build's tests run them.
#ifndef PAREX_PLATFORM_WINDOWS_NAMES_H_
#define PAREX_PLATFORM_WINDOWS_NAMES_H_

#include <string_view>

namespace parex {

/// True if Windows, reading the file name `name` (UTF-16), finds no plain
/// file name of the current directory in it: it holds a path separator (\ or
/// /) or a colon (a drive or a data stream); it holds a character that
/// Windows allows in no file name (U+0001 to U+001F, < > " | ? *); it is
/// made of dots and spaces only, which Windows strips from the end of a
/// name, so that it would name the folder itself; or it names a device:
/// CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9 (the digit may also be a
/// superscript 1, 2 or 3), in any letter case, alone or followed by spaces,
/// a dot and anything ("NUL.TXT", "nul .x.y").
bool is_reserved_windows_name(std::u16string_view name);

/// The name under which Windows finds the file `name` (UTF-16): `name` less
/// the dots and spaces at its end ("A.TXT." and "A.TXT" are one file).
std::u16string_view windows_stored_name(std::u16string_view name);

}  // namespace parex

#endif  // PAREX_PLATFORM_WINDOWS_NAMES_H_

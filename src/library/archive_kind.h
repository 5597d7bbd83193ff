// Whether a file is an archive of this kind, for -c, which replaces the
// file at ARCHIVE only when it is one. The scan reads a directory out of
// almost any bytes (a text file's first line makes records as well as any),
// so the test asks for what a real archive has and other files seldom do:
// a directory that ends inside the file, entries wholly inside it, names
// that unpacking creates.
#ifndef PAREX_LIBRARY_ARCHIVE_KIND_H_
#define PAREX_LIBRARY_ARCHIVE_KIND_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace parex {

/// True if the file of `length` bytes whose first `byte_count` bytes are
/// `bytes` may be replaced by a new archive: it is empty (no bytes, length 0);
/// or it is the empty
/// archive that -c writes (4096 bytes, the first 0x00); or its directory
/// lists at least one entry, ends inside the file (not cut off by its end),
/// every entry starts inside the file and has no byte past its end (an
/// empty one too, whose size is zero or below), and unpacking (decoding names
/// as code page 932 with `unicode`, as -U does) would refuse none of its
/// names. Gaps, overlaps and bytes after the last entry do not count
/// against it: older archives have them.
bool is_replaceable_archive(const unsigned char* bytes, std::size_t byte_count,
                            std::uint64_t length, bool unicode,
                            TextCodePage page = TextCodePage::kCp932);

}  // namespace parex

#endif  // PAREX_LIBRARY_ARCHIVE_KIND_H_

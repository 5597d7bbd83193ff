// The one place that knows the operating system: file operations on raw
// handles, the console and the program's name. One implementation file per
// system is chosen by the build; nothing outside it tests for a system.
#ifndef PAREX_PLATFORM_PLATFORM_H_
#define PAREX_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace parex {

/// An open file: a descriptor or a system handle, held as an integer.
struct File {
  std::intptr_t handle;
};

/// The value of a File that is not open.
inline constexpr File kNoFile{-1};

/// Opens an existing file for binary reading without blocking on FIFOs or
/// devices. Returns false if it cannot be opened.
bool open_for_reading(const char* path, File* file);

/// Creates `name` as a new, empty regular file for binary writing. Returns
/// false if anything of that name exists already (a dangling link too) or if
/// it cannot be created; the caller then opens it like an existing file.
bool create_new_file(const char* name, File* file);

/// Opens `name` for binary writing, creating it when missing but leaving an
/// existing file's bytes alone, without following into a FIFO's wait or
/// making a terminal the controlling one. Returns false if it cannot be opened.
bool open_for_writing_untruncated(const char* name, File* file);

/// True if `file` is a regular file (not a directory, FIFO, socket or device).
bool is_regular_file(File file);

/// True if both handles refer to the same file on the same volume.
bool same_file(File a, File b);

/// Cuts `file` to length 0. Returns false on failure.
bool truncate_to_empty(File file);

/// Stores the file's length in bytes into `*length`. Returns false on failure.
bool file_length(File file, std::uint64_t* length);

/// Reads up to `count` bytes at byte `offset` into `buffer`; returns how many
/// were read. Fewer than `count` means the end of the file or a read error;
/// the rest of the buffer is left as it was.
std::size_t read_at(File file, std::uint64_t offset, void* buffer, std::size_t count);

/// Writes all `count` bytes at the file's current position. Returns false as
/// soon as a write fails or stores nothing; what was stored stays.
bool write_all(File file, const void* buffer, std::size_t count);

/// Copies up to `count` bytes from byte `offset` of `source` to the current
/// position of `target` inside the system, without passing them through this
/// process, and moves that position past them. Returns how many bytes were
/// copied. Fewer than `count` means that `source` ended, that the system
/// cannot copy between these two files (another file system, an older
/// system, or one without such a copy, where it is always 0), or that reading
/// or writing failed: the caller copies the rest with read_at and write_all,
/// which tell these apart.
std::uint64_t copy_range(File source, std::uint64_t offset, File target, std::uint64_t count);

/// Closes `file`. Returns false if the system reports a failure; the handle
/// is released in every case.
bool close_file(File file);

/// True if the stream writes to a terminal.
bool is_terminal(std::FILE* stream);

/// The program's name as the user typed it, or "" when the system gives none.
std::string_view program_name(int argc, const char* const* argv);

/// True if the system gives `name` a meaning of its own that makes it no
/// plain file name (device names), whatever the directory holds.
bool is_reserved_name(std::string_view name);

/// True if Windows, reading the file name `name` (UTF-16), finds no plain
/// file name of the current directory in it: it holds a path separator (\ or
/// /) or a colon (a drive or a data stream), or it names a device: CON, PRN,
/// AUX, NUL, COM1 to COM9 or LPT1 to LPT9 (the digit may also be a
/// superscript 1, 2 or 3), in any letter case, alone or followed by spaces, a
/// dot and anything ("NUL.TXT", "nul .x.y"). Pure and built for every system
/// so that it is tested everywhere; only the Windows build's
/// is_reserved_name uses it.
bool is_reserved_windows_name(std::u16string_view name);

}  // namespace parex

#endif  // PAREX_PLATFORM_PLATFORM_H_

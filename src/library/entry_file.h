// Writing one entry: creating its output file in the target directory, by
// every rule of unpacking, and copying the entry's bytes from the archive
// into it, or onto standard output. Writes to no stream: the program and
// the library each tell what came of it in their own way.
#ifndef PAREX_LIBRARY_ENTRY_FILE_H_
#define PAREX_LIBRARY_ENTRY_FILE_H_

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"
#include "library/archive_file.h"
#include "library/copy_data.h"
#include "library/failure.h"
#include "library/unicode_names.h"
#include "platform/platform.h"

namespace parex {

/// Writes `size` bytes from byte `start` of `archive` at the current position
/// of `out` (nothing when `size` is 0 or negative); bytes past the archive's
/// end, or that cannot be read, are written as 0xFF. Every way of copying
/// writes the same bytes. Returns false as soon as a write fails; what was
/// written stays.
bool copy_entry_data(const ArchiveSource& archive, std::uint64_t start, std::int32_t size,
                     const CopyTarget& out, Copier* copier);

/// Reads up to `length` of the bytes that unpacking writes for `entry` of
/// `archive`, from `offset` among them, into `buffer`: the archive's bytes,
/// and 0xFF for those past its end or that cannot be read. Returns how many
/// it wrote (0 from the entry's end on, and for an entry of size 0 or
/// below); none past `length`, none past the entry's end.
std::size_t read_entry_at(const ArchiveSource& archive, const ArchiveEntry& entry,
                          std::uint64_t offset, void* buffer, std::size_t length);

/// The archive that entries are unpacked from, as unpacking them needs it.
struct UnpackSource {
  File file;              ///< open for reading (kNoFile for one in `memory`)
  FileIdentity identity;  ///< who it is (read_archive_start): no entry's file may be it
  Copier* copier;         ///< how its bytes are copied, shared by its entries (begin_copies)
  InMemory memory{};      ///< the archive's bytes where it is held in memory, not a file
};

/// How entries are unpacked.
struct Unpacking {
  Directory target;      ///< where files are created
  bool no_clobber;       ///< keep whatever exists under an entry's name (--no-clobber)
  File standard_output;  ///< where the listing goes (kNoFile: nowhere): no entry's file shares it
  bool option_names;     ///< create names that a command line would read as options (--force)
};

/// Opens (creating it, one level, when missing) the directory `path`,
/// encoded as `encoding`, to unpack into, or the current directory when
/// `path` is nullptr, for the whole run. Returns false, with `*why` telling
/// why, if it cannot be made or opened.
bool open_target_directory(const char* path, Directory* target, Failure* why,
                           NameEncoding encoding = NameEncoding::kSystem);

/// How write_entry_file ended.
enum class EntryFile {
  kWritten,            ///< the file holds the entry's bytes
  kWrittenNotAllKept,  ///< so too, in a file that replaced one whose access list or extended
                       ///< attributes it could not all keep (see replace_output)
  kKept,               ///< --no-clobber: something exists under the name and was left alone
  kNameRefused,        ///< the name is none that unpacking creates (see is_creatable_name), or
                       ///< would be read as an option (name_reads_as_option) without
                       ///< option_names
  kNotCreated,         ///< the file cannot be created or opened, or what stands at the name is
                       ///< refused: no regular file, or the archive itself
  kWriteFailed,        ///< writing its bytes or closing it failed; what was written stays
};

/// True if unpacking refuses to create `entry` under its shown name, with
/// `*why` telling why: a name that is none that unpacking creates (see
/// is_creatable_name), or, without `option_names`, one that a command line
/// would read as an option (name_reads_as_option). write_entry_file refuses
/// by it (kNameRefused); so does the mount, which shows no such file.
bool refuses_entry_name(const ShownEntry& entry, bool option_names, Failure* why);

/// True if write_entry_file did what it was asked: the entry is written,
/// or kept under --no-clobber.
inline bool ended_in_full(EntryFile outcome) {
  return outcome == EntryFile::kWritten || outcome == EntryFile::kWrittenNotAllKept ||
         outcome == EntryFile::kKept;
}

/// Writes `entry` from `archive` into a file of its shown name (decoded, a
/// UTF-8 name) in the target directory, by every rule of unpacking, and
/// writes nothing else anywhere: extract_entry tells the user what came of
/// it, the library its caller. Unless it returns kWritten or kKept, `*why`
/// tells why (for kWrittenNotAllKept, what was not kept). On kWriteFailed, `*left` (when given)
/// tells which file holds what was written, for remove_entry_file.
EntryFile write_entry_file(const UnpackSource& archive, const ShownEntry& entry,
                           const Unpacking& unpacking, Failure* why, FileIdentity* left = nullptr);

/// Removes the file that write_entry_file left unfinished under `entry`'s
/// name (kWriteFailed, `left`), if that name still stands for it. Returns
/// false if nothing was removed.
bool remove_entry_file(const ShownEntry& entry, const Unpacking& unpacking,
                       const FileIdentity& left);

/// Writes the bytes of `entry` from `archive` at the current position of
/// `out` (standard output, for --to-stdout; kNoFile when the stream has no
/// file, so every write fails), a file of the kind `kind`, as
/// write_entry_file writes them into a file. Returns false, with `*why`
/// telling why, as soon as a write fails.
bool write_entry_bytes(const UnpackSource& archive, const ArchiveEntry& entry, File out,
                       OutputKind kind, Failure* why);

}  // namespace parex

#endif  // PAREX_LIBRARY_ENTRY_FILE_H_

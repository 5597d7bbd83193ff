// Unpacking one entry: creating its output file in the target directory and
// copying the entry's bytes from the archive into it.
#ifndef PAREX_EXTRACTOR_OUTPUT_H_
#define PAREX_EXTRACTOR_OUTPUT_H_

#include <cstdint>
#include <cstdio>

#include "archive/archive.h"
#include "extractor/copy_data.h"
#include "extractor/report.h"
#include "extractor/unicode_names.h"
#include "platform/platform.h"

namespace parex {

/// Writes `size` bytes from byte `start` of `archive` at the current position
/// of `out` (nothing when `size` is 0 or negative); bytes past the archive's
/// end, or that cannot be read, are written as 0xFF. Every way of copying
/// writes the same bytes. Returns false as soon as a write fails; what was
/// written stays.
bool copy_entry_data(File archive, std::uint64_t start, std::int32_t size, const CopyTarget& out,
                     Copier* copier);

/// The archive that entries are unpacked from, as unpacking them needs it.
struct UnpackSource {
  File file;              ///< open for reading
  FileIdentity identity;  ///< who it is (read_archive_start): no entry's file may be it
  Copier* copier;         ///< how its bytes are copied, shared by its entries (begin_copies)
};

/// How entries are unpacked.
struct Unpacking {
  Directory target;      ///< where files are created
  bool no_clobber;       ///< keep whatever exists under an entry's name (--no-clobber)
  bool unicode;          ///< names were decoded into UTF-8, messages are written so (--unicode)
  File standard_output;  ///< where the listing goes (kNoFile: nowhere): no entry's file shares it
};

/// Opens (creating it, one level, when missing) the directory `path`,
/// encoded as `encoding`, to unpack into, or the current directory when
/// `path` is nullptr, for the whole run. Returns false, with `*why` telling
/// why, if it cannot be made or opened.
bool open_target_directory(const char* path, Directory* target, Failure* why,
                           NameEncoding encoding = NameEncoding::kSystem);

/// How write_entry_file ended.
enum class EntryFile {
  kWritten,      ///< the file holds the entry's bytes
  kKept,         ///< --no-clobber: something exists under the name and was left alone
  kNameRefused,  ///< the name is none that unpacking creates (see is_creatable_name)
  kNotCreated,   ///< the file cannot be created or opened, or what stands at the name is
                 ///< refused: no regular file, or the archive itself
  kWriteFailed,  ///< writing its bytes or closing it failed; what was written stays
};

/// Writes `entry` from `archive` into a file named `shown` (see
/// shown_name_of) in the target directory, by every rule of unpacking, and
/// writes nothing else anywhere: extract_entry tells the user what came of
/// it, the library its caller. Unless it returns kWritten or kKept, `*why`
/// tells why.
EntryFile write_entry_file(const UnpackSource& archive, const ArchiveEntry& entry,
                           const ShownName& shown, const Unpacking& unpacking, Failure* why);

/// Writes `entry` from `archive` into a file named `shown` (see
/// shown_name_of) in the target directory. Returns kExitSuccess, or the
/// status that must end the run after writing its message to `err` (on a
/// terminal with the English line that names the entry and why). An entry
/// kept under --no-clobber gets a line on `err` and kExitSuccess.
int extract_entry(const UnpackSource& archive, const ArchiveEntry& entry, const ShownName& shown,
                  const Unpacking& unpacking, std::FILE* err);

/// Writes the bytes of `entry` from `archive` at the current position of
/// `out` (standard output, for --to-stdout), a file of the kind `kind`, as
/// extract_entry writes them into a file. Returns kExitSuccess, or kExitWriteFailure after writing
/// the write-failed message to `err` (on a terminal with the English line about "standard output"
/// and why).
int write_entry_data(const UnpackSource& archive, const ArchiveEntry& entry, File out,
                     OutputKind kind, bool unicode, std::FILE* err);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_OUTPUT_H_

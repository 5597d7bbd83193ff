// The layout of an archive that parex writes: stored names split into the
// two name fields of a record, where each file's data go, and the directory
// block that says so. Pure computation like the scan beside it: the records
// it encodes are the ones read_directory reads.
#ifndef PAREX_ARCHIVE_LAYOUT_H_
#define PAREX_ARCHIVE_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "archive/archive.h"

namespace parex {

/// Where the first file's data begin: right after the directory block, so
/// record 0's start field bounds the directory there.
inline constexpr std::uint64_t kFirstDataOffset = kDirectoryBlockSize;
/// Data must start below this offset: a start field times 16 is taken in 32 bits.
inline constexpr std::uint64_t kStartLimit = std::uint64_t{1} << 32;
/// A stored size must stay below this: sizes read back as signed 32-bit values.
inline constexpr std::uint64_t kStoredSizeLimit = std::uint64_t{1} << 31;
/// The archive must stay shorter than this: the last entry's size is
/// computed from the length's low 32 bits.
inline constexpr std::uint64_t kArchiveLengthLimit = std::uint64_t{1} << 32;

/// Encodes `record` into the 16 bytes at `bytes`, the inverse of load_record.
void store_record(const DirectoryRecord& record, unsigned char* bytes);

/// What split_name made of a name.
enum class NameSplit {
  kSplit,    ///< the fields hold the name
  kEmpty,    ///< no bytes: a record cannot give back an empty name as a file
  kTooLong,  ///< more than 12 bytes
  kSpace,    ///< holds a space, which ends a name part in a record
  kZero,     ///< holds a 0x00, which ends the name in a record
};

/// Splits `name` into the record's name and extension fields, each padded
/// with spaces, so that the scan joins them back into `name`: at its last
/// dot when the part before fits the name field and the dot and what follows
/// fit the extension field; otherwise the first 8 bytes and the rest. The
/// record's start field is left alone. On anything but kSplit the record is
/// left alone too.
NameSplit split_name(std::string_view name, DirectoryRecord* record);

/// Where each file of an archive goes.
struct LayoutPlan {
  std::size_t count;                  ///< files planned
  std::uint64_t starts[kMaxEntries];  ///< byte offset of each file's data
  std::uint64_t length;               ///< the archive's length: the last file's end
};

/// Why a list of files does not fit the format.
enum class LayoutStatus {
  kPlanned,          ///< every file fits
  kTooManyFiles,     ///< more than kMaxEntries files
  kStartTooFar,      ///< a file would start at or past 4 GiB
  kFileTooLarge,     ///< a file's stored bytes would be 2 GiB or more
  kArchiveTooLarge,  ///< the archive would be 4 GiB long or more
};

/// The result of plan_layout.
struct LayoutResult {
  LayoutStatus status;
  std::size_t file;  ///< with any status but kPlanned: the index of the file that does not fit
};

/// Plans an archive holding files of `sizes` bytes, in order: file 0 at
/// kFirstDataOffset, each next one at the first multiple of 16 after the
/// one before, the last one running to the archive's end. A file's stored
/// size includes the padding up to the next file, which unpacking gives
/// back as part of it, so that is what must stay below 2 GiB.
LayoutResult plan_layout(std::span<const std::uint64_t> sizes, LayoutPlan* plan);

/// The bytes that unpacking gives back for file `k` of `plan`: up to the next
/// file's start, or to the archive's end for the last file.
std::uint64_t stored_size(const LayoutPlan& plan, std::size_t k);

/// Encodes the directory block for `plan`: record k holds `names[k]`'s two
/// name fields and file k's start; an end record (first byte 0x00, start
/// field 0) follows the last, and every other byte is 0x00. `names` holds
/// plan.count records; their start fields are not looked at.
void encode_directory(const LayoutPlan& plan, std::span<const DirectoryRecord> names,
                      unsigned char (&block)[kDirectoryBlockSize]);

}  // namespace parex

#endif  // PAREX_ARCHIVE_LAYOUT_H_

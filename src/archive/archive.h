// The archive directory: its on-disk layout and the scan that turns the
// directory block into entries. Pure computation over bytes the caller has
// read; nothing here opens, reads, writes, prints or allocates.
#ifndef PAREX_ARCHIVE_ARCHIVE_H_
#define PAREX_ARCHIVE_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace parex {

/// Size of the directory block at the start of every archive.
inline constexpr std::size_t kDirectoryBlockSize = 4096;
/// Size of one directory record.
inline constexpr std::size_t kRecordSize = 16;
/// Start fields count in units of this many bytes (the product is taken in
/// 32 bits); every file's data begin at a multiple of it.
inline constexpr std::uint32_t kStartUnit = 16;
/// Longest name a record can give: 8 bytes of name field, 4 of extension.
inline constexpr std::size_t kMaxNameLength = 12;
/// Most entries a directory block can give: record 255 has no successor in it.
inline constexpr std::size_t kMaxEntries = kDirectoryBlockSize / kRecordSize - 1;

/// The byte that ends a name part in a record, and pads a shorter one.
inline constexpr unsigned char kNamePartEnd = 0x20;

/// Reads four bytes in file order as an unsigned little-endian 32-bit value.
inline std::uint32_t load_le32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

/// Writes `value` as four little-endian bytes, the inverse of load_le32.
inline void store_le32(std::uint32_t value, unsigned char* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

/// One 16-byte record of the directory, its fields as they stand on disk.
struct DirectoryRecord {
  unsigned char name_field[8];       ///< first part of the name, space padded
  unsigned char extension_field[4];  ///< second part, appended with nothing between
  std::uint32_t start_field;         ///< data start in units of 16 bytes
};

/// Width of a record's name field.
inline constexpr std::size_t kNameFieldSize = sizeof(DirectoryRecord::name_field);
/// Width of a record's extension field.
inline constexpr std::size_t kExtensionFieldSize = sizeof(DirectoryRecord::extension_field);
/// Offset of the start field in a record: right after the two name fields.
inline constexpr std::size_t kStartFieldOffset = kNameFieldSize + kExtensionFieldSize;

/// Decodes the record whose first byte is at `bytes` (16 bytes must follow).
DirectoryRecord load_record(const unsigned char* bytes);

/// One stored file as the directory gives it.
struct ArchiveEntry {
  char name[kMaxNameLength + 1];  ///< 0 to 12 bytes, none of them 0x00, then a 0x00
  std::size_t name_length;        ///< bytes of `name` before its terminating 0x00
  std::uint32_t start;            ///< byte offset of the data (start field times 16)
  std::int32_t size;              ///< byte count, modulo 2^32; zero or below means empty
};

/// The entry's name as a byte string.
inline std::string_view entry_name(const ArchiveEntry& entry) {
  return {entry.name, entry.name_length};
}

/// The entry named `name` with the given start and size, as the scan gives
/// one, for a name that comes from elsewhere than a directory (a stored name
/// that packing checks as unpacking will meet it, a test's entry). Only the
/// first kMaxNameLength bytes are kept, as no record gives more; `name`
/// holds no 0x00.
ArchiveEntry entry_named(std::string_view name, std::uint32_t start = 0, std::int32_t size = 0);

/// State of a forward scan over a directory block: the bytes, the archive
/// length and the number of the next record. Nothing else carries over.
struct DirectoryScan {
  const unsigned char* bytes;  ///< bytes read from the start of the archive
  std::size_t byte_count;      ///< how many of them were read (at most 4096 are looked at)
  std::uint32_t length;        ///< archive length, modulo 2^32
  std::uint32_t bound;         ///< first record offset that is not part of the directory
  std::size_t next_record;     ///< number of the record the next step looks at
};

/// Starts a scan over `byte_count` bytes read from the start of an archive
/// of `length` bytes (only the low 32 bits of the length count).
DirectoryScan begin_directory(const unsigned char* bytes, std::size_t byte_count,
                              std::uint32_t length);

/// Yields the next entry into `*entry` and returns true, or returns false at
/// the end of the directory and on every call after it. A record becomes an
/// entry only if its 16 bytes and its successor's start field were read.
bool read_directory(DirectoryScan* scan, ArchiveEntry* entry);

/// Why a scan found no further entry.
enum class DirectoryEnd {
  kEndRecord,  ///< a record whose first byte is 0x00
  kBound,      ///< the directory bound, where the first entry's data begin
  kBlockEnd,   ///< record 255, which has no successor inside the block
  kCut,        ///< the bytes read ran out where the directory goes on
};

/// Where the directory of `scan` ended, once read_directory has returned
/// false. kCut means that the file holds less than its own directory: the
/// next record, or the start field after it, lies past the bytes read (with
/// no bytes at all, record 0 does).
DirectoryEnd directory_end(const DirectoryScan& scan);

/// True if the directory of the `byte_count` bytes read from the start of an
/// archive does not end inside them (only the first 4096 count): the scan
/// ran out of bytes before it reached an end marker that was read or the
/// directory bound, so the records after that point, if any, are lost to
/// it. That is a file shorter than its own directory (a cut copy, or a file
/// that is no archive: a 15-byte text file, an empty file), or a block of 256
/// records none of which ends the directory.
bool directory_is_cut(const unsigned char* bytes, std::size_t byte_count);

/// How many of the entry's bytes lie past the end of an archive of `length`
/// bytes (unpacking writes them as 0xFF); 0 for an entry without bytes.
std::uint64_t bytes_past_end(const ArchiveEntry& entry, std::uint64_t length);

/// How many bytes unpacking every entry would write, 0xFF past the end
/// included: the sum of the positive sizes of the entries that a scan of
/// `byte_count` bytes read from the start of an archive of `length` bytes
/// yields. Entries that each start where the one before ends add up to less
/// than the archive's length; more than that means that entries share bytes
/// or run past the end, and far more that the file holds no such directory
/// at all.
std::uint64_t total_entry_bytes(const unsigned char* bytes, std::size_t byte_count,
                                std::uint64_t length);

}  // namespace parex

#endif  // PAREX_ARCHIVE_ARCHIVE_H_

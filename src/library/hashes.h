// Checksums of entries (--hash): SHA-256, SHA-1 and MD5 from the system's
// crypto library through the platform layer, and the CRC-32 of zlib, written
// here (see hashes.cc). Each is taken over the bytes unpacking would write
// for an entry, 0xFF past the archive's end included.
#ifndef PAREX_LIBRARY_HASHES_H_
#define PAREX_LIBRARY_HASHES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/archive.h"
#include "library/archive_file.h"
#include "library/copy_data.h"
#include "platform/platform.h"

namespace parex {

/// The checksums --hash gives.
enum class HashKind { kSha256, kSha1, kMd5, kCrc32 };

/// The kind `name` names ("sha256", "sha1", "md5", "crc32"); false if none.
bool hash_kind_named(std::string_view name, HashKind* kind);

/// The name of `kind`, as --hash takes it and --json's key says it.
std::string_view hash_kind_name(HashKind kind);

/// A checksum in lowercase hexadecimal (CRC-32 as 8 digits), 0-terminated.
struct HashText {
  char hex[2 * kMaxDigestSize + 1];
  std::size_t length;
};

/// A checksum being taken.
struct Hashing {
  HashKind kind;
  Digester digester;  ///< the system's, for all but CRC-32
  std::uint32_t crc;  ///< CRC-32's running value
};

/// Starts a checksum of `kind`. False if the system cannot compute it.
bool begin_hash(HashKind kind, Hashing* hashing);

/// Whether the system can compute checksums of `kind`: the checksum of no
/// bytes is taken, so a crypto library that cannot be had is known before
/// any entry is.
bool can_hash(HashKind kind);

/// Adds `count` bytes.
void add_to_hash(Hashing* hashing, const unsigned char* bytes, std::size_t count);

/// Ends the checksum into `text`; false if the system failed.
bool end_hash(Hashing* hashing, HashText* text);

/// The CRC-32 of zlib and of Python's zlib.crc32, of `count` bytes at
/// `bytes`, going on from `crc` (0 to start). Pure.
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* bytes, std::size_t count);

/// Takes the checksum of `kind` of the bytes unpacking would write for
/// `entry` of `archive` (its file or its bytes in memory), read through
/// `block`. False if the system cannot compute it.
bool hash_entry(const ArchiveSource& archive, const ArchiveEntry& entry, HashKind kind,
                CopyBlock* block, HashText* text);

/// Reads the bytes unpacking would write for `entry` from `archive`, from
/// byte `done` of them on, into `block`: at most a block, 0xFF where the
/// file ends before them. Returns how many it gave (0 at the entry's end).
std::size_t read_entry_bytes(const ArchiveSource& archive, const ArchiveEntry& entry,
                             std::uint64_t done, CopyBlock* block);

}  // namespace parex

#endif  // PAREX_LIBRARY_HASHES_H_

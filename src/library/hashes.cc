/*
 * Takes a checksum of an archive entry and gives it as hexadecimal text. hash_entry drives the
 * work: begin_hash picks the method, read_entry_bytes fills the caller's block piece by piece,
 * add_to_hash takes in each piece, and end_hash writes the text. The state between calls lives in
 * Hashing, where the kind chosen at the start decides whether the running CRC or the platform's
 * digester is used. The calls must come in that order.
 */
#include "library/hashes.h"

#include <cstring>

namespace parex {

namespace {

// In the order of HashKind's enumerators: hash_kind_named casts an index here to a kind, and
// hash_kind_name indexes by the kind, so the two lists change together.
constexpr std::string_view kNames[] = {"sha256", "sha1", "md5", "crc32"};

// zlib's CRC-32 (the reflected polynomial 0xEDB88320) by table, one byte at
// a time. Written here: the crypto libraries that give the digests have no
// such checksum, and the page, the program and the library then give one
// value from one table on every system.
struct CrcTable {
  std::uint32_t entries[256];
};

// Entry n is the remainder of byte n after eight shifts, low bit first. For n = 128, seven shifts
// leave 1 and the eighth gives 0xEDB88320.
constexpr CrcTable make_crc_table() {
  CrcTable table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table.entries[n] = c;
  }
  return table;
}

constexpr CrcTable kCrcTable = make_crc_table();

// CRC-32 would fall to the default too, but begin_hash settles that kind before calling here.
DigestAlgorithm digest_for(HashKind kind) {
  switch (kind) {
    case HashKind::kSha1:
      return DigestAlgorithm::kSha1;
    case HashKind::kMd5:
      return DigestAlgorithm::kMd5;
    default:
      return DigestAlgorithm::kSha256;
  }
}

// Writes `count` bytes as lowercase hexadecimal into `text`.
void to_hex(const unsigned char* bytes, std::size_t count, HashText* text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    text->hex[2 * i] = kDigits[bytes[i] >> 4];
    text->hex[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  // The text has room for kMaxDigestSize bytes and the final 0x00, so `count` may not exceed that.
  text->length = 2 * count;
  text->hex[text->length] = '\0';
}

}  // namespace

bool hash_kind_named(std::string_view name, HashKind* kind) {
  for (std::size_t k = 0; k < std::size(kNames); ++k) {
    if (kNames[k] == name) {
      *kind = static_cast<HashKind>(k);
      return true;
    }
  }
  return false;
}

std::string_view hash_kind_name(HashKind kind) { return kNames[static_cast<int>(kind)]; }

std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* bytes, std::size_t count) {
  // The inversion here undoes the one at the previous call's return, so bytes fed in pieces give
  // the same value as in one run.
  crc = ~crc;
  for (std::size_t i = 0; i < count; ++i) {
    crc = kCrcTable.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  }
  return ~crc;
}

bool begin_hash(HashKind kind, Hashing* hashing) {
  hashing->kind = kind;
  hashing->crc = 0;
  return kind == HashKind::kCrc32 || begin_digest(digest_for(kind), &hashing->digester);
}

bool can_hash(HashKind kind) {
  Hashing hashing;
  HashText text;
  return begin_hash(kind, &hashing) && end_hash(&hashing, &text);
}

void add_to_hash(Hashing* hashing, const unsigned char* bytes, std::size_t count) {
  if (hashing->kind == HashKind::kCrc32) {
    hashing->crc = crc32_update(hashing->crc, bytes, count);
  } else {
    add_to_digest(&hashing->digester, bytes, count);
  }
}

bool end_hash(Hashing* hashing, HashText* text) {
  if (hashing->kind == HashKind::kCrc32) {
    // Highest byte first, with leading zeros kept: 0x1A becomes "0000001a".
    const unsigned char bytes[4] = {static_cast<unsigned char>(hashing->crc >> 24),
                                    static_cast<unsigned char>(hashing->crc >> 16),
                                    static_cast<unsigned char>(hashing->crc >> 8),
                                    static_cast<unsigned char>(hashing->crc)};
    to_hex(bytes, sizeof bytes, text);
    return true;
  }
  unsigned char digest[kMaxDigestSize];
  const std::size_t length = end_digest(&hashing->digester, digest);
  to_hex(digest, length, text);
  // A digest of length 0 means failure; `text` is then the empty string.
  return length > 0;
}

std::size_t read_entry_bytes(const ArchiveSource& archive, const ArchiveEntry& entry,
                             std::uint64_t done, CopyBlock* block) {
  // A negative size counts as 0, so such an entry hashes as no bytes.
  const std::uint64_t size = entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0;
  if (done >= size) return 0;
  const std::uint64_t left = size - done;
  const std::size_t want = left < kCopyBlockSize ? static_cast<std::size_t>(left) : kCopyBlockSize;
  const std::size_t got = read_source_at(archive, entry.start + done, block->bytes, want);
  // Past the file's end (or where it cannot be read), as unpacking writes.
  if (got < want) std::memset(block->bytes + got, 0xFF, want - got);
  // Returns `want`, not `got`: the filler counts as data, and a 0 from a short read would end
  // hash_entry's loop early.
  return want;
}

bool hash_entry(const ArchiveSource& archive, const ArchiveEntry& entry, HashKind kind,
                CopyBlock* block, HashText* text) {
  Hashing hashing;
  if (!begin_hash(kind, &hashing)) return false;
  std::uint64_t done = 0;
  for (std::size_t got; (got = read_entry_bytes(archive, entry, done, block)) > 0; done += got) {
    add_to_hash(&hashing, block->bytes, got);
  }
  return end_hash(&hashing, text);
}

}  // namespace parex

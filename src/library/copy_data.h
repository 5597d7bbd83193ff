// Moving a run of bytes from one file to another file, a pipe or a device:
// the system's own copy where it is fast for the pair at hand, blocks in
// memory for the rest. Unpacking and packing both copy this way; they
// differ only in what a read that comes up short means.
#ifndef PAREX_LIBRARY_COPY_DATA_H_
#define PAREX_LIBRARY_COPY_DATA_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace parex {

/// How data may reach the target.
enum class CopyMethod {
  kKernelFirst,  ///< the system copies what it can, by the call choose_kernel_copy picks; blocks
                 ///< in memory do the rest
  kBlocksOnly,   ///< every byte passes through a block in memory
};

/// What a read that delivers fewer bytes than asked for means.
enum class ShortRead {
  kFillWithFF,  ///< the missing bytes lie past the end: each is written as 0xFF
  kFails,       ///< the source cannot give what was counted on: the copy fails
};

/// How a copy ended.
enum class CopyResult {
  kCopied,       ///< every byte was written
  kReadFailed,   ///< with ShortRead::kFails, a read came up short
  kWriteFailed,  ///< a write failed; what was written stays
};

/// Bytes moved through memory at a time. Chosen by measurement (bench/README.md):
/// on a machine of 1 MiB of cache per core, unpacking one entry of 512 MiB
/// through blocks of 1 MiB took 0.91 of the time through 128 KiB on the
/// disk's cache (fewer calls, each moving more), and the same in memory
/// (tmpfs); an earlier machine of 512 KiB per core had preferred 128 KiB.
inline constexpr std::size_t kCopyBlockSize = 1024 * 1024;

/// The block that data pass through. Each thread that copies owns one,
/// outside the stack (static, or allocated once), so a small stack limit
/// copies like any other run.
struct CopyBlock {
  unsigned char bytes[kCopyBlockSize];
};

/// The system's copy calls that refused to copy between the current source and
/// its target: each is asked once, not for every entry.
struct CopyRefusals {
  bool copy_range;
  bool splice;
  bool send_file;
};

/// What the copies from one source share: the caller's block, the method,
/// and what the system told of the source and refused so far. Set up by
/// begin_copies for each source (an archive when unpacking; the archive
/// being written when packing, whose file system is the one that matters).
/// Threads that copy from one source at once each take a copy of it, with a
/// block of their own and the same counter.
struct Copier {
  CopyBlock* block;      ///< the caller's: one per thread
  CopyMethod method;     ///< kBlocksOnly: every byte through the block
  StorageCopy storage;   ///< what the source's file system does with a copy (storage_copy)
  CopyRefusals refused;  ///< what the system refused since begin_copies or forget_refusals
  /// Where copy_file_data adds the bytes it has written, piece by piece as
  /// they are written, for whoever watches a long copy move (another thread
  /// may read it at any moment); nullptr: nobody counts. begin_copies leaves
  /// it as it is.
  std::atomic<std::uint64_t>* bytes_done = nullptr;
};

/// The most bytes one call of the system's own copy is asked for, so that a
/// counter moves within a large entry too; far more than the calls cost.
inline constexpr std::uint64_t kKernelCopyPiece = std::uint64_t{1} << 20;

/// Sets up `copier` for copies that involve `archive`: the file system it lies
/// on is asked once, and nothing is refused yet.
void begin_copies(File archive, CopyMethod method, CopyBlock* block, Copier* copier);

/// Sets up `copier` as begin_copies does, from what its file system was
/// found to do before (a caller that copies from one source again and again
/// asks it once).
void begin_copies_known(StorageCopy storage, CopyMethod method, CopyBlock* block, Copier* copier);

/// Forgets what was refused, for a new source file whose file system may
/// differ from the last one's.
void forget_refusals(Copier* copier);

/// Marks a position that is not known (kUnknownPosition never lines up).
inline constexpr std::uint64_t kUnknownPosition = ~std::uint64_t{0};

/// Where a copy writes.
struct CopyTarget {
  File file;               ///< written at its current position
  OutputKind kind;         ///< what it is (output_kind)
  std::uint64_t position;  ///< where that position stands in a regular file, or kUnknownPosition
};

/// The facts that decide how the system copies one run of bytes.
struct CopyFacts {
  CopyMethod method;
  OutputKind target;    ///< what the target is
  bool pages_line_up;   ///< the source's offset and the target's position lie at the same
                        ///< place in a memory page
  StorageCopy storage;  ///< what the file system does with a copy between its files
  CopyRefusals refused;
};

/// The call by which the system copies a run of bytes with these facts, or
/// KernelCopy::kNone for blocks alone. Into a pipe the system splices; into
/// a device, a socket or a terminal it sends; into a regular file it copies
/// between the files only where that costs no data: where the file system
/// shares blocks and each page of the target is one page of the source (a
/// file system shares whole blocks alone), or where its server copies, at
/// any offset. Elsewhere, as for every call it refused, blocks do better:
/// the kernel's copy between files on a file system of neither kind moves
/// the bytes through memory as blocks do, only slower (ext4, tmpfs), and
/// off a page it assembles each page from two. Pure.
KernelCopy choose_kernel_copy(const CopyFacts& facts);

/// Writes `count` bytes from byte `offset` of `source` at the current
/// position of `target`. Every call ends alike, and writes the same
/// bytes when the copy succeeds (after a failure, how much was written may
/// differ); after a failure, last_system_error tells why. Adds each piece
/// written to the copier's `bytes_done`, if it has one.
CopyResult copy_file_data(File source, std::uint64_t offset, std::uint64_t count,
                          const CopyTarget& target, ShortRead short_read, Copier* copier);

/// copy_file_data for a source in memory: writes `count` bytes from byte
/// `offset` of the `length` bytes at `bytes` at the current position of
/// `target`, straight from memory; those past `length` as 0xFF, through the
/// copier's block. Counts into `bytes_done` as copy_file_data does.
CopyResult copy_memory_data(const unsigned char* bytes, std::uint64_t length, std::uint64_t offset,
                            std::uint64_t count, File target, Copier* copier);

}  // namespace parex

#endif  // PAREX_LIBRARY_COPY_DATA_H_

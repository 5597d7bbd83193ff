// Moving a run of bytes from one file to another: the system's own copy
// where it works, blocks in memory for the rest. Unpacking and packing both
// copy this way; they differ only in what a read that comes up short means.
#ifndef PAREX_LIBRARY_COPY_DATA_H_
#define PAREX_LIBRARY_COPY_DATA_H_

#include <cstdint>

#include "platform/platform.h"

namespace parex {

/// How data reach the target file.
enum class CopyMethod {
  kKernelFirst,  ///< the system copies what it can; blocks in memory do the rest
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

/// Writes `count` bytes from byte `offset` of `source` at the current
/// position of `target`. Both methods end the same way, and write the same
/// bytes when the copy succeeds (after a failure, how much was written may
/// differ); after a failure, last_system_error tells why.
CopyResult copy_file_data(File source, std::uint64_t offset, std::uint64_t count, File target,
                          CopyMethod method, ShortRead short_read);

}  // namespace parex

#endif  // PAREX_LIBRARY_COPY_DATA_H_

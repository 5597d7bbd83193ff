#include "library/copy_data.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace parex {

namespace {

// Data move through this many bytes at a time, whatever their count.
constexpr std::size_t kCopyBlockSize = 64 * 1024;
// What a byte past the source's end becomes under ShortRead::kFillWithFF.
constexpr unsigned char kUnreadableByte = 0xFF;

// The block that data pass through: one per thread, so threads copy at
// once without sharing it, and outside the stack, so a small stack limit
// copies like any other run.
thread_local unsigned char copy_block[kCopyBlockSize];

// Copies through the block. Once a read comes up short, every later byte
// lies past the end too, so it is not read again.
CopyResult copy_blocks(File source, std::uint64_t offset, std::uint64_t count, File target,
                       ShortRead short_read) {
  bool readable = true;
  while (count > 0) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyBlockSize));
    const std::size_t got = readable ? read_at(source, offset, copy_block, step) : 0;
    if (got < step) {
      if (short_read == ShortRead::kFails) return CopyResult::kReadFailed;
      std::memset(copy_block + got, kUnreadableByte, step - got);
      readable = false;
    }
    if (!write_all(target, copy_block, step)) return CopyResult::kWriteFailed;
    offset += step;
    count -= step;
  }
  return CopyResult::kCopied;
}

}  // namespace

CopyResult copy_file_data(File source, std::uint64_t offset, std::uint64_t count, File target,
                          CopyMethod method, ShortRead short_read) {
  // The system copies what it can. Whatever it leaves goes through blocks
  // from where it stopped: bytes past the source's end, everything where it
  // cannot copy between these two files, and the rest after a failed read
  // or write, which the blocks meet again and so sort into a short read or a
  // failed write exactly as they would alone.
  const std::uint64_t copied =
      method == CopyMethod::kKernelFirst ? copy_range(source, offset, target, count) : 0;
  return copy_blocks(source, offset + copied, count - copied, target, short_read);
}

}  // namespace parex

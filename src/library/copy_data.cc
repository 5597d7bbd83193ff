#include "library/copy_data.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace parex {

namespace {

// What a byte past the source's end becomes under ShortRead::kFillWithFF.
constexpr unsigned char kUnreadableByte = 0xFF;

// Adds `bytes` written to `counter`, if there is one. Relaxed: the count
// orders nothing, it is only read to be shown.
void count_written(std::atomic<std::uint64_t>* counter, std::uint64_t bytes) {
  if (counter != nullptr) counter->fetch_add(bytes, std::memory_order_relaxed);
}

// The bytes of one step: a block at most.
std::size_t step_of(std::uint64_t count) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyBlockSize));
}

// Writes `count` bytes a block at a time, so that the counter moves within
// a large entry too: from `bytes` on, or with `repeat` the same block of
// them again and again.
CopyResult write_in_steps(const unsigned char* bytes, std::uint64_t count, bool repeat, File target,
                          const Copier& copier) {
  while (count > 0) {
    const std::size_t step = step_of(count);
    if (!write_all(target, bytes, step)) return CopyResult::kWriteFailed;
    count_written(copier.bytes_done, step);
    if (!repeat) bytes += step;
    count -= step;
  }
  return CopyResult::kCopied;
}

// Writes `count` bytes of 0xFF through the caller's block: what lies past
// the source's end.
CopyResult write_past_end(std::uint64_t count, File target, const Copier& copier) {
  std::memset(copier.block->bytes, kUnreadableByte, step_of(count));
  return write_in_steps(copier.block->bytes, count, true, target, copier);
}

// Copies through the caller's block. Once a read comes up short, every
// later byte lies past the end too, so it is not read again.
CopyResult copy_blocks(File source, std::uint64_t offset, std::uint64_t count, File target,
                       ShortRead short_read, const Copier& copier) {
  unsigned char* const bytes = copier.block->bytes;
  while (count > 0) {
    const std::size_t step = step_of(count);
    const std::size_t got = read_at(source, offset, bytes, step);
    if (got < step && short_read == ShortRead::kFails) return CopyResult::kReadFailed;
    std::memset(bytes + got, kUnreadableByte, step - got);
    if (!write_all(target, bytes, step)) return CopyResult::kWriteFailed;
    count_written(copier.bytes_done, step);
    count -= step;
    if (got < step) return write_past_end(count, target, copier);
    offset += step;
  }
  return CopyResult::kCopied;
}

// Where `refused` tells whether the system refused `copy_call`; nullptr
// for kNone, which is no call of the system's.
bool* refusal_flag(KernelCopy copy_call, CopyRefusals* refused) {
  switch (copy_call) {
    case KernelCopy::kCopyRange:
      return &refused->copy_range;
    case KernelCopy::kSplice:
      return &refused->splice;
    case KernelCopy::kSendFile:
      return &refused->send_file;
    case KernelCopy::kNone:
      break;
  }
  return nullptr;
}

bool is_refused(KernelCopy copy_call, CopyRefusals refused) {
  const bool* refusal = refusal_flag(copy_call, &refused);
  return refusal == nullptr || *refusal;
}

void remember_refusal(KernelCopy copy_call, CopyRefusals* refused) {
  if (bool* refusal = refusal_flag(copy_call, refused)) *refusal = true;
}

// The copy call that suits the target, before what was refused is heeded.
KernelCopy call_for_target(const CopyFacts& facts) {
  switch (facts.target) {
    case OutputKind::kPipe:
      return KernelCopy::kSplice;
    case OutputKind::kOther:
      return KernelCopy::kSendFile;
    case OutputKind::kRegularFile:
      break;
  }
  const bool costs_no_data = facts.storage == StorageCopy::kOnServer ||
                             (facts.storage == StorageCopy::kSharesBlocks && facts.pages_line_up);
  return costs_no_data ? KernelCopy::kCopyRange : KernelCopy::kNone;
}

// True if byte `offset` of the source and the target's position lie at the
// same place in a memory page.
bool pages_line_up(std::uint64_t offset, const CopyTarget& target) {
  if (target.position == kUnknownPosition) return false;
  const std::uint64_t page = memory_page_size();
  return offset % page == target.position % page;
}

// Copies up to `count` bytes by `copy_call`, in pieces of kKernelCopyPiece
// at most, counting each; stops where a piece comes up short (the source's
// end, a refusal or a failure, which the blocks then meet). Returns how
// many bytes it copied.
std::uint64_t copy_in_kernel(KernelCopy copy_call, File source, std::uint64_t offset,
                             std::uint64_t count, File target, Copier* copier) {
  std::uint64_t copied = 0;
  while (copied < count) {
    const std::uint64_t piece = std::min(count - copied, kKernelCopyPiece);
    const KernelCopied done = kernel_copy(copy_call, source, offset + copied, target, piece);
    // Only a call that copied nothing at all is refused for good.
    if (done.refused && copied == 0) remember_refusal(copy_call, &copier->refused);
    count_written(copier->bytes_done, done.bytes);
    copied += done.bytes;
    if (done.bytes < piece) break;
  }
  return copied;
}

}  // namespace

void begin_copies(File archive, CopyMethod method, CopyBlock* block, Copier* copier) {
  // Only where the system may copy at all is its file system asked about.
  const StorageCopy storage =
      method == CopyMethod::kKernelFirst ? storage_copy(archive) : StorageCopy::kNone;
  begin_copies_known(storage, method, block, copier);
}

void begin_copies_known(StorageCopy storage, CopyMethod method, CopyBlock* block, Copier* copier) {
  copier->block = block;
  copier->method = method;
  copier->storage = storage;
  forget_refusals(copier);
}

void forget_refusals(Copier* copier) { copier->refused = {}; }

KernelCopy choose_kernel_copy(const CopyFacts& facts) {
  if (facts.method == CopyMethod::kBlocksOnly) return KernelCopy::kNone;
  const KernelCopy copy_call = call_for_target(facts);
  return is_refused(copy_call, facts.refused) ? KernelCopy::kNone : copy_call;
}

CopyResult copy_file_data(File source, std::uint64_t offset, std::uint64_t count,
                          const CopyTarget& target, ShortRead short_read, Copier* copier) {
  const CopyFacts facts{copier->method, target.kind, pages_line_up(offset, target), copier->storage,
                        copier->refused};
  const KernelCopy copy_call = count > 0 ? choose_kernel_copy(facts) : KernelCopy::kNone;
  // The system copies what it can. Whatever it leaves goes through blocks
  // from where it stopped: bytes past the source's end, everything where it
  // refuses, and the rest after a failed read or write, which the blocks
  // meet again and so sort into a short read or a failed write exactly as
  // they would alone.
  const std::uint64_t copied =
      copy_call == KernelCopy::kNone
          ? 0
          : copy_in_kernel(copy_call, source, offset, count, target.file, copier);
  return copy_blocks(source, offset + copied, count - copied, target.file, short_read, *copier);
}

CopyResult copy_memory_data(const unsigned char* bytes, std::uint64_t length, std::uint64_t offset,
                            std::uint64_t count, File target, Copier* copier) {
  const std::uint64_t held = offset < length ? std::min(count, length - offset) : 0;
  const CopyResult written =
      write_in_steps(bytes + (held > 0 ? offset : 0), held, false, target, *copier);
  if (written != CopyResult::kCopied) return written;
  return write_past_end(count - held, target, *copier);
}

}  // namespace parex

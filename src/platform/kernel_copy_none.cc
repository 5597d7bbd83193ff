// The kernel's own copies for a system that has none this program uses
// (Windows; a POSIX system other than Linux until it gets its own): every
// byte goes through the caller's blocks, nothing asks the disk to start
// writing early, and a pipe holds what the system gives it.
#include "platform/platform.h"

namespace parex {

KernelCopied kernel_copy(KernelCopy, File, std::uint64_t, File, std::uint64_t) { return {0, true}; }

StorageCopy storage_copy(File) { return StorageCopy::kNone; }

void widen_pipe(File) {}

void start_write_back(File, std::uint64_t, std::uint64_t) {}

}  // namespace parex

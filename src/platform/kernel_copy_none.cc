// The kernel's own copies for a system that has none this program uses
// (Windows; a POSIX system other than Linux until it gets its own): every
// byte goes through the caller's blocks, and nothing asks the disk to start
// writing early.
#include "platform/platform.h"

namespace parex {

KernelCopied kernel_copy(KernelCopy, File, std::uint64_t, File, std::uint64_t) { return {0, true}; }

bool copies_inside_storage(File) { return false; }

void start_write_back(File, std::uint64_t, std::uint64_t) {}

}  // namespace parex

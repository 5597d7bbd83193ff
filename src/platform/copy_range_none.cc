// copy_range for a system without a copy between two open files inside the
// system (Windows; a POSIX system other than Linux until it gets its own):
// every byte goes through the caller's blocks.
#include "platform/platform.h"

namespace parex {

std::uint64_t copy_range(File, std::uint64_t, File, std::uint64_t) { return 0; }

}  // namespace parex

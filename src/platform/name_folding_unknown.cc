// How names are compared, on a POSIX system whose file systems parex does
// not know: any of them may ignore case (as macOS does by default), so no
// folder is taken to compare names by their bytes alone.
#include "platform/platform.h"

namespace parex {

NameFolding name_folding(Directory) { return NameFolding::kUnknown; }

}  // namespace parex

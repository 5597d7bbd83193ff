// The run: the command line, the archive opened once, and the walk over its
// directory that lists, checks or unpacks each entry in turn.
#ifndef PAREX_EXTRACTOR_RUN_H_
#define PAREX_EXTRACTOR_RUN_H_

#include "extractor/report.h"

namespace parex {

/// The whole run for the given command line; returns the exit status.
int run_parex(int argc, const char* const* argv, const Console& console);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_RUN_H_

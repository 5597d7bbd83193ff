// The run: the command line, the archive opened once, and the walk over its
// directory that lists, checks or unpacks each entry in turn.
#ifndef PAREX_EXTRACTOR_RUN_H_
#define PAREX_EXTRACTOR_RUN_H_

#include "extractor/options.h"
#include "extractor/report.h"

namespace parex {

/// What a run did, for the process around it.
struct RunOutcome {
  int status;             ///< the exit status
  RunAction action;       ///< what the command line asked for (kNone: only its own answer)
  const char* directory;  ///< -d's folder, or nullptr for the current directory
};

/// The whole run for the given command line.
RunOutcome run_parex(int argc, const char* const* argv, const Console& console);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_RUN_H_

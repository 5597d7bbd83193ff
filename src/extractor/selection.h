// The run's side of selecting entries (--include, --exclude): the rules the
// patterns are matched by, and what is said of an include that matched no
// entry.
#ifndef PAREX_EXTRACTOR_SELECTION_H_
#define PAREX_EXTRACTOR_SELECTION_H_

#include <cstdio>

#include "library/patterns.h"

namespace parex {

/// Sets how `selection` compares its patterns with names: with the stored
/// bytes, or under `unicode` with the decoded names, the patterns then
/// converted from the command line's encoding into UTF-8 (a pattern that
/// does not convert stays as it is); letter case as the system's file names
/// compare it; then compiles every pattern for those rules, once for the
/// whole walk. The converted patterns live until the next call.
void prepare_selection(Selection* selection, bool unicode);

/// Writes `parex: "PATTERN": no entry matches` on `err` for each include of
/// `selection` that matched no name. Returns true if it wrote any.
bool report_unmatched_includes(const Selection& selection, bool unicode, std::FILE* err);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_SELECTION_H_

// The run's side of selecting entries (--include, --exclude): the rules the
// patterns are matched by, and what is said of an include that matched no
// entry.
#ifndef PAREX_EXTRACTOR_SELECTION_H_
#define PAREX_EXTRACTOR_SELECTION_H_

#include <cstdio>

#include "extractor/options.h"
#include "library/patterns.h"

namespace parex {

/// Makes `selection` from the patterns given, compiled once for the whole
/// walk by the rules they are matched by: with the stored bytes, or under
/// `unicode` with the decoded names, the patterns then converted from the
/// command line's encoding into UTF-8 (a pattern that does not convert
/// stays as it is); letter case as the system's file names compare it. The
/// converted patterns live until the next call.
void prepare_selection(const GivenPatterns& given, bool unicode, Selection* selection);

/// Writes `parex: "PATTERN": no entry matches` on `err` for each include of
/// `selection` that matched no name. Returns true if it wrote any.
bool report_unmatched_includes(const Selection& selection, bool unicode, std::FILE* err);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_SELECTION_H_

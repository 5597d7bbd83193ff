// The command line of -c: what the options and the FILE arguments (or the
// directory of the archive given with --like) come to as a request to the
// packer. The paths and stored names it hands on live in static storage, so
// memory stays the same whatever the command line.
#ifndef PAREX_EXTRACTOR_CREATE_COMMAND_H_
#define PAREX_EXTRACTOR_CREATE_COMMAND_H_

#include "extractor/options.h"
#include "extractor/report.h"

namespace parex {

/// Writes the archive that `options` (with `create` set and an archive path)
/// ask for: refuses options that have no meaning with -c, takes each FILE's
/// stored name from the last component of its path (converted into code
/// page 932 with `unicode`), or with --like the names and order of the old
/// archive's directory, each file read from the -d folder under the name
/// unpacking gives it. Returns the exit status.
int run_create(const Options& options, const Console& console);

/// Edits the archive that `options` name as `action` (-u, --delete or
/// --rename) asks, with the operands after it (FILEs as -c takes them,
/// PATTERNs, OLD NEW pairs): refuses the options that have no meaning
/// there. Returns the exit status.
int run_edit(const Options& options, RunAction action, const Console& console);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_CREATE_COMMAND_H_

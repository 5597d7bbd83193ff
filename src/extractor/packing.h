// What -c shows of a packing: each stored file listed as unpacking lists it,
// a note for each file that comes back with padding, and the one line that
// tells why a packing failed. The packing itself is the library's packer.
#ifndef PAREX_EXTRACTOR_PACKING_H_
#define PAREX_EXTRACTOR_PACKING_H_

#include "extractor/listing.h"
#include "extractor/report.h"
#include "library/edit.h"
#include "library/packer.h"

namespace parex {

/// Writes the archive that `request` asks for, listing each stored file on
/// `console.out` in `listing` as unpacking lists it, and writing a note on
/// `console.err` for each file that comes back from unpacking with its
/// padding. Returns kExitSuccess once the archive stands complete under its
/// name; otherwise writes one line on `console.err` naming the file and why,
/// leaves the archive's path as it was and no temporary file behind, and
/// returns kExitOpenFailure (a file at the archive's path that is no
/// archive, a file that cannot be read, a name that cannot be stored, a limit
/// of the format) or kExitWriteFailure (the archive cannot be written). With
/// `progress`, a terminal's `console.err` gets the progress line while the
/// files' bytes are copied and the archive is flushed (see progress.h).
int create_archive(const CreateRequest& request, ListingForm listing, const Console& console,
                   bool progress = false);

/// Edits the archive that `request` asks for, as create_archive packs: each
/// entry written anew (a file of -u, a renamed entry) listed, the padding
/// note for each that comes back with padding, and the line of a failure,
/// with the statuses of create_archive; a refusal of the edit itself (a name,
/// a pattern that matches nothing, an OLD that no entry has) is status 1.
int edit_archive_shown(const EditRequest& request, ListingForm listing, const Console& console);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_PACKING_H_

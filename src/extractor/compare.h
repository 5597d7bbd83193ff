// What --compare reports: for each selected entry, whether the folder holds
// the file that unpacking would write for it (a line for one that differs
// or is missing), then a line for each plain file of the folder that no
// entry names. It reads only.
#ifndef PAREX_EXTRACTOR_COMPARE_H_
#define PAREX_EXTRACTOR_COMPARE_H_

#include "extractor/listing.h"
#include "extractor/report.h"
#include "library/archive_start.h"
#include "library/patterns.h"

namespace parex {

/// What one comparison is given.
struct CompareRun {
  Console console;
  ListingForm listing;  ///< kText: the lines; kJson: an object for every entry and file
  bool unicode;         ///< names decoded as -U decodes them, and the folder's in UTF-8
  Selection* selection;
  Directory folder;         ///< where the unpacked files stand
  const char* folder_path;  ///< its path as given, for the line of a failure
  TextCodePage code_page;   ///< what names are text of (--encoding)
};

/// Compares the entries of the open `archive`, whose start is `start`, with
/// the files of the folder. Returns kExitSuccess when all are the same and
/// the folder holds nothing else, kExitProblemsFound when a line (an object
/// that is not "same") was written, kExitOpenFailure when the folder cannot
/// be read (after its line).
int compare_archive(File archive, const ArchiveStart& start, const CompareRun& run);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_COMPARE_H_

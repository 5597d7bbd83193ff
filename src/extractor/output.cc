/*
 * Turns the result of unpacking one entry into a message and an exit status. For a file in the
 * target directory, the write yields an EntryFile outcome, which is then mapped to both. For an
 * already open output, a plain success or failure is enough, so no outcome is mapped.
 */
#include "extractor/output.h"

#include "extractor/report.h"

namespace parex {

int report_entry_file(EntryFile outcome, const Failure& why, const ShownEntry& entry,
                      std::FILE* err, ProgressMeter* progress) {
  const std::string_view name = shown_name_text(entry.shown);
  switch (outcome) {
    case EntryFile::kWritten:
      return kExitSuccess;
    case EntryFile::kWrittenNotAllKept:
      write_not_kept(err, entry.decoded, name, why);
      return kExitSuccess;
    case EntryFile::kKept:
      // Its bytes are done with as well as written ones.
      if (entry.entry.size > 0)
        progress_add(progress, static_cast<std::uint64_t>(entry.entry.size));
      write_name_line(err, entry.decoded, name, "exists; not replaced");
      return kExitSuccess;
    case EntryFile::kNameRefused:
    case EntryFile::kNotCreated:
      // A refused name and a failed creation share this message and status; only `why` tells them
      // apart.
      write_cannot_open(err, entry.decoded, Subject::kEntry, name, why);
      return kExitOpenFailure;
    case EntryFile::kWriteFailed:
      break;
  }
  // Reached by kWriteFailed, the one case that breaks instead of returning.
  write_write_failed(err, entry.decoded, Subject::kEntry, name, why);
  return kExitWriteFailure;
}

int extract_entry(const UnpackSource& archive, const ShownEntry& entry, const Unpacking& unpacking,
                  std::FILE* err, ProgressMeter* progress) {
  // Filled in by write_entry_file. The meter is held again before reporting, so lines on `err` are
  // written under the hold.
  Failure why{};
  progress_release(progress);
  const EntryFile outcome = write_entry_file(archive, entry, unpacking, &why);
  progress_hold(progress);
  return report_entry_file(outcome, why, entry, err, progress);
}

int write_entry_data(const UnpackSource& archive, const ArchiveEntry& entry, File out,
                     OutputKind kind, bool unicode, std::FILE* err) {
  Failure why{};
  if (write_entry_bytes(archive, entry, out, kind, &why)) return kExitSuccess;
  write_write_failed(err, unicode, Subject::kEntry, kStandardOutputName, why);
  return kExitWriteFailure;
}

}  // namespace parex

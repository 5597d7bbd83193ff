#include "extractor/output.h"

#include "extractor/report.h"

namespace parex {

int report_entry_file(EntryFile outcome, const Failure& why, const ShownEntry& entry,
                      std::FILE* err) {
  const std::string_view name = shown_name_text(entry.shown);
  switch (outcome) {
    case EntryFile::kWritten:
      return kExitSuccess;
    case EntryFile::kKept:
      write_name_line(err, entry.decoded, name, "exists; not replaced");
      return kExitSuccess;
    case EntryFile::kNameRefused:
    case EntryFile::kNotCreated:
      write_cannot_open(err, entry.decoded, Subject::kEntry, name, why);
      return kExitOpenFailure;
    case EntryFile::kWriteFailed:
      break;
  }
  write_write_failed(err, entry.decoded, Subject::kEntry, name, why);
  return kExitWriteFailure;
}

int extract_entry(const UnpackSource& archive, const ShownEntry& entry, const Unpacking& unpacking,
                  std::FILE* err) {
  Failure why{};
  const EntryFile outcome = write_entry_file(archive, entry, unpacking, &why);
  return report_entry_file(outcome, why, entry, err);
}

int write_entry_data(const UnpackSource& archive, const ArchiveEntry& entry, File out,
                     OutputKind kind, bool unicode, std::FILE* err) {
  Failure why{};
  if (write_entry_bytes(archive, entry, out, kind, &why)) return kExitSuccess;
  write_write_failed(err, unicode, Subject::kEntry, kStandardOutputName, why);
  return kExitWriteFailure;
}

}  // namespace parex

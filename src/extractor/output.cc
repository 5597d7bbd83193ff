#include "extractor/output.h"

#include "extractor/report.h"

namespace parex {

int extract_entry(File archive, const ArchiveEntry& entry, const ShownName& shown,
                  const Unpacking& unpacking, std::FILE* err) {
  switch (write_entry_file(archive, entry, shown, unpacking)) {
    case EntryFile::kWritten:
      return kExitSuccess;
    case EntryFile::kKept:
      write_name_line(err, unpacking.unicode, shown_name_text(shown), "exists; not replaced");
      return kExitSuccess;
    case EntryFile::kNameRefused:
    case EntryFile::kNotCreated:
      write_cannot_open(err, unpacking.unicode);
      return kExitOpenFailure;
    case EntryFile::kWriteFailed:
      break;
  }
  write_write_failed(err, unpacking.unicode);
  return kExitWriteFailure;
}

int write_entry_data(File archive, const ArchiveEntry& entry, File out, bool unicode,
                     std::FILE* err) {
  if (copy_entry_data(archive, entry.start, entry.size, out, CopyMethod::kKernelFirst)) {
    return kExitSuccess;
  }
  write_write_failed(err, unicode);
  return kExitWriteFailure;
}

}  // namespace parex

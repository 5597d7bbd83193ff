#include "extractor/check.h"

#include "extractor/names.h"
#include "extractor/report.h"
#include "platform/platform.h"

namespace parex {

namespace {

bool repeats_earlier(const NamesSeen& seen, std::string_view name, NameEncoding encoding) {
  for (std::size_t i = 0; i < seen.count; ++i) {
    if (same_file_name(shown_name_text(seen.names[i]), name, encoding)) return true;
  }
  return false;
}

}  // namespace

bool check_entry(const ArchiveEntry& entry, const ShownName& shown, bool unicode,
                 std::uint64_t length, NamesSeen* seen, std::FILE* err) {
  const std::string_view name = shown_name_text(shown);
  bool reported = false;
  if (!is_creatable_name(entry, name, unicode)) {
    write_name_line(err, unicode, name, "not a plain file name; unpacking would refuse it");
    reported = true;
  } else if (repeats_earlier(*seen, name, unicode ? NameEncoding::kUtf8 : NameEncoding::kSystem)) {
    write_name_line(err, unicode, name,
                    "repeats an earlier name; unpacking would replace its file");
    reported = true;
  } else if (seen->count < kMaxEntries) {
    seen->names[seen->count++] = shown;
  }
  if (entry.size < 0) {
    write_name_line(err, unicode, name,
                    "its size reads as negative; unpacking would create it empty");
    reported = true;
  }
  const std::uint64_t outside = bytes_past_end(entry, length);
  if (outside > 0) {
    char what[128];
    std::snprintf(what, sizeof what,
                  "%llu of its %d bytes lie past the end of the archive;"
                  " unpacking would write them as 0xFF",
                  static_cast<unsigned long long>(outside), static_cast<int>(entry.size));
    write_name_line(err, unicode, name, what);
    reported = true;
  }
  return reported;
}

}  // namespace parex

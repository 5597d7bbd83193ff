#include "mount/mount_table.h"

#include "library/entry_file.h"
#include "library/names.h"

namespace parex {

namespace {

// True if a later entry than `k` makes the same file as entry `k`, so that
// unpacking leaves that one's bytes under the name.
bool replaced_later(const ShownEntry* shown, std::size_t count, std::size_t k, bool unicode) {
  for (std::size_t later = k + 1; later < count; ++later) {
    if (is_same_created_name(shown_name_text(shown[k].shown), shown_name_text(shown[later].shown),
                             unicode)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void make_mount_table(const ArchiveEntry* entries, std::size_t count, bool unicode,
                      MountTable* table) {
  table->file_count = 0;
  table->refused_count = 0;
  // The refused are kept apart first: a refused name is no file that a
  // later entry of the same name would replace.
  ShownEntry kept[kMaxEntries];
  std::size_t kept_count = 0;
  for (std::size_t k = 0; k < count && k < kMaxEntries; ++k) {
    const ShownEntry shown = show_entry(entries[k], unicode);
    Failure why{};
    if (refuses_entry_name(shown, false, &why)) {
      table->refused[table->refused_count++] = {shown, why};
    } else {
      kept[kept_count++] = shown;
    }
  }
  for (std::size_t k = 0; k < kept_count; ++k) {
    if (!replaced_later(kept, kept_count, k, unicode)) table->files[table->file_count++] = kept[k];
  }
}

std::size_t find_mounted_file(const MountTable& table, std::string_view name) {
  for (std::size_t k = 0; k < table.file_count; ++k) {
    if (shown_name_text(table.files[k].shown) == name) return k;
  }
  return table.file_count;
}

}  // namespace parex

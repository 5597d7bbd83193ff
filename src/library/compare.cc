/*
 * Checks a folder against an archive in both directions: from an entry to its file, and from the
 * folder's files back to the entries' names. The first compares lengths, then contents a block at
 * a time; the second passes on each file name that matches no entry.
 */
#include "library/compare.h"

#include <cstring>

#include "library/hashes.h"

namespace parex {

namespace {

// True if `file` holds, byte for byte, what unpacking writes for `entry`.
bool same_bytes(File archive, const ArchiveEntry& entry, File file, CopyBlock* entry_block,
                CopyBlock* file_block) {
  std::uint64_t length = 0;
  // A negative size counts as 0, so it matches an empty file instead of becoming a huge unsigned
  // length.
  const std::uint64_t size = entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0;
  if (!file_length(file, &length) || length != size) return false;
  std::uint64_t done = 0;
  for (std::size_t got; (got = read_entry_bytes({archive}, entry, done, entry_block)) > 0;
       done += got) {
    // A short read counts as a difference, even though the lengths matched above. The two blocks
    // must be distinct, as each holds one side.
    if (read_at(file, done, file_block->bytes, got) != got ||
        std::memcmp(entry_block->bytes, file_block->bytes, got) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

CompareState compare_entry_file(File archive, const ArchiveEntry& entry, Directory folder,
                                const char* name, NameEncoding encoding, CopyBlock* entry_block,
                                CopyBlock* file_block) {
  File file = kNoFile;
  // Any result but kOpened is reported as missing, and nothing is closed then.
  if (open_regular_in(folder, name, encoding, &file) != RegularOpen::kOpened) {
    return CompareState::kMissing;
  }
  const bool same = same_bytes(archive, entry, file, entry_block, file_block);
  close_file(file);
  return same ? CompareState::kSame : CompareState::kDiffers;
}

namespace {

// What the walk over the folder carries to each file.
struct ExtraFiles {
  std::span<const ShownName> names;
  NameEncoding encoding;
  void (*each)(std::string_view name, void* context);
  void* context;
};

void tell_if_no_entry_names(std::string_view name, void* context) {
  const ExtraFiles& walk = *static_cast<const ExtraFiles*>(context);
  for (const ShownName& entry : walk.names) {
    if (same_file_name(shown_name_text(entry), name, walk.encoding)) return;
  }
  walk.each(name, walk.context);
}

}  // namespace

bool for_each_file_no_entry_names(Directory folder, std::span<const ShownName> names, bool unicode,
                                  void (*each)(std::string_view name, void* context),
                                  void* context) {
  // The same encoding serves the folder walk and the name comparison, so both sides are read
  // alike.
  ExtraFiles walk{names, encoding_of(unicode), each, context};
  return for_each_plain_file(folder, walk.encoding, tell_if_no_entry_names, &walk);
}

}  // namespace parex

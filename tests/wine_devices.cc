/*
 * Points Wine device links at plain files and later puts the links back. Trapping a device notes
 * its old target, creates the file, swaps the link and then records the trap in WineTraps.
 * Restoring walks those records and empties the state, so trapping can start afresh.
 */
#include "wine_devices.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "archive_builder.h"

namespace parex::e2e {

namespace fs = std::filesystem;

namespace {

// Makes `link` name `target`: a new link beside it, renamed over it, so the
// device names its old target or the new one at every moment.
bool point_wine_device(const fs::path& link, const fs::path& target) {
  const fs::path made = link.string() + ".parex-new";
  std::error_code error;
  // Clears a leftover from an interrupted run, as create_symlink fails on an existing name.
  fs::remove(made, error);
  fs::create_symlink(target, made, error);
  if (!error) fs::rename(made, link, error);
  if (!error) return true;
  fs::remove(made, error);
  return false;
}

bool make_trap_folder(WineTraps* traps) {
  if (!traps->folder.empty()) return true;
  std::string pattern = (fs::temp_directory_path() / "parex-wine-traps-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  traps->folder = pattern;
  return true;
}

}  // namespace

std::optional<fs::path> trap_wine_device(WineTraps* traps, const std::string& device) {
  // A second trap of one device would record the trap file as its original target, so the first is
  // reused.
  for (const WineTrap& trap : traps->traps) {
    if (trap.device == device) return trap.file;
  }
  if (traps->prefix.empty() || !make_trap_folder(traps)) return std::nullopt;
  WineTrap trap{device, traps->prefix / "dosdevices" / device, std::nullopt,
                traps->folder / ("device-" + device)};
  std::error_code error;
  // symlink_status does not follow the link, so one with a missing target still counts as a link
  // to restore.
  const fs::file_status status = fs::symlink_status(trap.link, error);
  if (fs::is_symlink(status)) {
    trap.original = fs::read_symlink(trap.link, error);
    if (error) return std::nullopt;
  } else if (status.type() != fs::file_type::not_found) {
    return std::nullopt;
  }
  if (!builder::write_file(trap.file.string(), "") || !point_wine_device(trap.link, trap.file)) {
    return std::nullopt;
  }
  // Recorded only once the link is swapped, so restoring touches no device left unchanged.
  traps->traps.push_back(trap);
  return trap.file;
}

void restore_wine_devices(WineTraps* traps) {
  for (const WineTrap& trap : traps->traps) {
    std::error_code error;
    // No original means the device had no link before, so the link is removed.
    if (!trap.original) {
      fs::remove(trap.link, error);
      EXPECT_FALSE(error) << "cannot remove " << trap.link;
    } else {
      EXPECT_TRUE(point_wine_device(trap.link, *trap.original))
          << "cannot restore " << trap.link << " -> " << *trap.original;
    }
  }
  traps->traps.clear();
  std::error_code ignored;
  if (!traps->folder.empty()) fs::remove_all(traps->folder, ignored);
  traps->folder.clear();
}

}  // namespace parex::e2e

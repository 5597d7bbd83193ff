// Under Wine, a device name opens what the prefix's dosdevices folder links
// it to (lpt1 to a printer port, com2 to a serial port). The tests point such
// a link at a regular file of their own, so that a build that opened the
// device leaves its bytes there instead of on real hardware, and put the
// prefix's own link back afterwards.
#ifndef PAREX_TESTS_WINE_DEVICES_H_
#define PAREX_TESTS_WINE_DEVICES_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace parex::e2e {

/// A device link of the Wine prefix that a test re-pointed.
struct WineTrap {
  std::string device;  ///< such as "lpt1"
  std::filesystem::path link;
  std::optional<std::filesystem::path> original;  ///< its target before, if it had one
  std::filesystem::path file;                     ///< the regular file it names now
};

/// The devices one test re-pointed, and the folder of their files.
struct WineTraps {
  std::filesystem::path prefix;  ///< the Wine prefix; empty: unknown
  std::filesystem::path folder;  ///< made at the first trap
  std::vector<WineTrap> traps;
};

/// Points the prefix's device `device` at an empty regular file and returns
/// the file; the same file for a device already trapped. A link the prefix
/// already has for the device is re-pointed. Returns nothing when the prefix
/// is unknown, its device is something other than a link, or the link cannot
/// be made.
std::optional<std::filesystem::path> trap_wine_device(WineTraps* traps, const std::string& device);

/// Puts back the prefix's own link of every trapped device (or removes the
/// link where the prefix had none) and removes the files. Failures fail the
/// test.
void restore_wine_devices(WineTraps* traps);

}  // namespace parex::e2e

#endif  // PAREX_TESTS_WINE_DEVICES_H_

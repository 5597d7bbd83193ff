// Why a step of the engine failed, as the program's English line after a
// Japanese message tells it: taken where the failure happens, before any
// other call can change the system's number. The library turns the step's
// outcome into a status and needs none of it.
#ifndef PAREX_LIBRARY_FAILURE_H_
#define PAREX_LIBRARY_FAILURE_H_

#include <string_view>

namespace parex {

/// The error number for a failure, or a line, that gives no reason of the
/// system's.
inline constexpr int kNoReason = -1;

/// Why something failed: parex's own rule, or the words before the
/// system's reason.
struct Failure {
  std::string_view what;  ///< the rule ("not a regular file; not replaced"), or the words before
                          ///< the system's text ("cannot be opened: ")
  int error;              ///< the system's number (see last_system_error), or kNoReason
};

/// Words that the lines of several failures share, unpacking's and -c's
/// alike, each defined once: before the system's reason...
inline constexpr std::string_view kCannotBeOpenedText = "cannot be opened: ";
inline constexpr std::string_view kCannotBeCreatedText = "cannot be created: ";
inline constexpr std::string_view kCannotBeWrittenText = "cannot be written: ";
inline constexpr std::string_view kCannotBeReplacedText = "cannot be replaced: ";
/// ...or alone: what stands at an output's name, or at -c's ARCHIVE.
inline constexpr std::string_view kNotRegularNotReplacedText = "not a regular file; not replaced";

}  // namespace parex

#endif  // PAREX_LIBRARY_FAILURE_H_

#include "extractor/selection.h"

#include "extractor/report.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace parex {

namespace {

// Room for every pattern of one command line in UTF-8: a Windows command
// line holds at most 32767 UTF-16 units, each of which takes at most three
// bytes; elsewhere the patterns are copied as they are.
constexpr std::size_t kPatternTextCapacity = 3 * 32768;

// The pattern as matched: under `unicode` in UTF-8, else in the system's
// byte encoding as the names are, into `text` from `*used` on (as given
// where it does not convert).
std::string_view matched_text(std::string_view given, bool unicode, char* text, std::size_t* used) {
  std::size_t length = 0;
  char* room = text + *used;
  const std::size_t capacity = kPatternTextCapacity - *used;
  if (unicode ? !argument_to_utf8(given, room, capacity, &length)
              : !argument_to_system(given, room, capacity, &length)) {
    return given;
  }
  const std::string_view converted(text + *used, length);
  *used += length;
  return converted;
}

}  // namespace

void prepare_selection(const GivenPatterns& given, bool unicode, Selection* selection) {
  static char text[kPatternTextCapacity];
  std::size_t used = 0;
  // The rules first: each pattern is compiled for them as it is added, once
  // for the whole walk. Every pattern fits: the parse took at most
  // kMaxPatterns of each kind.
  selection->include_count = 0;
  selection->exclude_count = 0;
  set_selection_rules(selection, file_name_rules(unicode));
  for (std::size_t i = 0; i < given.include_count; ++i) {
    add_include(selection, matched_text(given.includes[i], unicode, text, &used));
  }
  for (std::size_t i = 0; i < given.exclude_count; ++i) {
    add_exclude(selection, matched_text(given.excludes[i], unicode, text, &used));
  }
}

bool report_unmatched_includes(const Selection& selection, bool unicode, std::FILE* err) {
  bool reported = false;
  for (std::size_t i = 0; i < selection.include_count; ++i) {
    if (selection.include_matched[i]) continue;
    write_name_line(err, unicode, selection.includes[i].text, "no entry matches");
    reported = true;
  }
  return reported;
}

}  // namespace parex

#include "extractor/selection.h"

#include "extractor/report.h"
#include "platform/platform.h"

namespace parex {

namespace {

// Room for every pattern of one command line in UTF-8: a Windows command
// line holds at most 32767 UTF-16 units, each of which takes at most three
// bytes; elsewhere the patterns are copied as they are.
constexpr std::size_t kPatternTextCapacity = 3 * 32768;

// Converts each of `count` patterns into UTF-8, into `text` from `*used` on.
void convert_patterns(CompiledPattern* patterns, std::size_t count, char* text, std::size_t* used) {
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = 0;
    if (argument_to_utf8(patterns[i].text, text + *used, kPatternTextCapacity - *used, &length)) {
      patterns[i].text = {text + *used, length};
      *used += length;
    }
  }
}

}  // namespace

void prepare_selection(Selection* selection, bool unicode) {
  if (unicode) {
    static char text[kPatternTextCapacity];
    std::size_t used = 0;
    convert_patterns(selection->includes, selection->include_count, text, &used);
    convert_patterns(selection->excludes, selection->exclude_count, text, &used);
  }
  // Compiled once here, for the texts and rules of the whole walk.
  set_selection_rules(selection,
                      {unicode ? NameForm::kUtf8 : NameForm::kCp932, file_names_ignore_case()});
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

#include "extractor/compare.h"

#include "extractor/json_listing.h"
#include "library/compare.h"
#include "library/unicode_names.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace parex {

namespace {

// The blocks an entry and its file are read through: the run's one thread
// owns them, outside the stack.
CopyBlock entry_block;
CopyBlock file_block;

// Every entry's name as unpacking creates it, for the files that none names.
struct EntryNames {
  ShownName names[kMaxEntries];
  std::size_t count;
};

EntryNames entry_names;

// What the walk over the folder's files carries.
struct ExtraWalk {
  const CompareRun* run;
  bool found;
};

constexpr std::string_view kStateWords[] = {"same", "differs", "missing"};

// The "state" an object of `state` carries.
std::string_view state_word(CompareState state) { return kStateWords[static_cast<int>(state)]; }

bool ascii_only_output(const Console& console) {
  const TerminalCharset charset =
      console.out_is_terminal ? terminal_charset(console.out) : TerminalCharset::kNone;
  return charset != TerminalCharset::kNone && charset != TerminalCharset::kUtf8;
}

// Tells what the folder holds for `shown`: its object, or its line unless
// it is the same. Returns true if that is a difference.
bool tell_entry(const CompareRun& run, const ShownEntry& shown, std::uint64_t length,
                CompareState state) {
  if (run.listing == ListingForm::kJson) {
    static char line[kJsonLineCapacity];
    const JsonChecksum key{"state", state_word(state)};
    const std::size_t size =
        format_json_entry(shown.entry, length, nullptr, nullptr, ascii_only_output(run.console),
                          line, &key, run.code_page);
    write_utf8(run.console.out, {line, size});
  } else if (run.listing == ListingForm::kText && state != CompareState::kSame) {
    write_compare_line(run.console, shown_name_text(shown.shown), shown.decoded, state_word(state));
  }
  return state != CompareState::kSame;
}

// Tells of the folder's file `name`, which no entry names.
void tell_extra(std::string_view name, void* context) {
  ExtraWalk* walk = static_cast<ExtraWalk*>(context);
  const CompareRun& run = *walk->run;
  walk->found = true;
  if (run.listing == ListingForm::kJson) {
    static char line[kJsonLineCapacity];
    write_utf8(run.console.out,
               {line, format_json_file(name, ascii_only_output(run.console), line)});
  } else if (run.listing == ListingForm::kText) {
    write_compare_line(run.console, name, run.unicode, "not in the archive");
  }
}

}  // namespace

int compare_archive(File archive, const ArchiveStart& start, const CompareRun& run) {
  DirectoryScan scan = begin_scan(start);
  ArchiveEntry entry;
  bool differs = false;
  entry_names.count = 0;
  while (read_directory(&scan, &entry)) {
    const ShownEntry shown = show_entry(entry, run.unicode, run.code_page);
    entry_names.names[entry_names.count++] = shown.shown;
    if (!is_selected(run.selection, shown_name_text(shown.shown))) continue;
    char name[kMaxShownNameLength + 1];
    const std::size_t length = shown_name_text(shown.shown).copy(name, kMaxShownNameLength);
    name[length] = '\0';
    const CompareState state = compare_entry_file(
        archive, entry, run.folder, name, encoding_of(run.unicode), &entry_block, &file_block);
    differs = tell_entry(run, shown, start.length, state) || differs;
  }
  ExtraWalk walk{&run, false};
  if (!for_each_file_no_entry_names(run.folder, {entry_names.names, entry_names.count}, run.unicode,
                                    tell_extra, &walk)) {
    write_name_line(run.console.err, false, run.folder_path, kCannotBeReadText,
                    last_system_error());
    return kExitOpenFailure;
  }
  return differs || walk.found ? kExitProblemsFound : kExitSuccess;
}

}  // namespace parex

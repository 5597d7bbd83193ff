#include "extractor/options.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace parex {

namespace {

// One option of the command line: its names, what it does, the forms of the
// command line that take it and its line in the help. An option sets a
// flag, or stores its value, or adds its value to the patterns, or ends the
// parse with its own status (help, version); a form that does not take it
// refuses it, naming it as this table does. A new option is one more row.
struct OptionDefinition {
  std::string_view long_name;
  char short_name;                                        // '\0': the option has a long name only
  bool Options::*flag;                                    // set to true by the option, or nullptr
  const char* Options::*value;                            // where its value goes, or nullptr
  bool (*add_pattern)(GivenPatterns*, std::string_view);  // adds its value, or nullptr
  unsigned Options::*count;                               // where its count goes (see
                                                          // read_count), or nullptr
  ParseStatus outcome;          // kRun, or the status the option ends the parse with
  unsigned forms;               // the forms of the command line that take it (Form)
  std::string_view value_name;  // what the help calls its value
  std::string_view help;
};

constexpr ParseStatus kGoOn = ParseStatus::kRun;

// The forms that read archives, and every form.
constexpr unsigned kReading = kUnpackForm | kListForm | kTestForm;
constexpr unsigned kEditing = kUpdateForm | kDeleteForm | kRenameForm;
constexpr unsigned kEveryForm = kReading | kCreateForm | kEditing | kCompareForm;

// Adds `pattern` to `*count` patterns of `list`; false when the list is full.
bool add_to(std::string_view (&list)[kMaxPatterns], std::size_t* count, std::string_view pattern) {
  if (*count == kMaxPatterns) return false;
  list[(*count)++] = pattern;
  return true;
}

bool add_include(GivenPatterns* patterns, std::string_view pattern) {
  return add_to(patterns->includes, &patterns->include_count, pattern);
}

bool add_exclude(GivenPatterns* patterns, std::string_view pattern) {
  return add_to(patterns->excludes, &patterns->exclude_count, pattern);
}

constexpr OptionDefinition kOptionDefinitions[] = {
    {"list", 'l', &Options::list_only, nullptr, nullptr, nullptr, kGoOn, kListForm | kTestForm, "",
     "list the entries only; create and change nothing"},
    {"test", 't', &Options::test, nullptr, nullptr, nullptr, kGoOn, kTestForm, "",
     "list and check the entries, then a verdict; change nothing"},
    {"directory", 'd', nullptr, &Options::directory, nullptr, nullptr, kGoOn,
     kReading | kCreateForm | kCompareForm, "DIR",
     "unpack into DIR, creating it (one level) if missing"},
    {"create", 'c', &Options::create, nullptr, nullptr, nullptr, kGoOn, kCreateForm, "",
     "write ARCHIVE holding the FILEs that follow it, in order"},
    {"update", 'u', &Options::update, nullptr, nullptr, nullptr, kGoOn, kUpdateForm, "",
     "put each FILE into ARCHIVE in place of its entry, or add it"},
    {"delete", '\0', &Options::remove, nullptr, nullptr, nullptr, kGoOn, kDeleteForm, "",
     "remove ARCHIVE's entries that a PATTERN matches"},
    {"rename", '\0', &Options::rename, nullptr, nullptr, nullptr, kGoOn, kRenameForm, "",
     "give ARCHIVE's entry OLD the name NEW, for each pair"},
    {"compare", '\0', &Options::compare, nullptr, nullptr, nullptr, kGoOn, kCompareForm, "",
     "tell which entries differ from the files in DIR"},
    {"like", '\0', nullptr, &Options::like, nullptr, nullptr, kGoOn, kCreateForm, "OLD",
     "with -c: store the files named in OLD, in its order, from DIR"},
    {"no-clobber", 'n', &Options::no_clobber, nullptr, nullptr, nullptr, kGoOn, kReading, "",
     "never replace an existing file"},
    {"unicode", 'U', &Options::unicode, nullptr, nullptr, nullptr, kGoOn, kEveryForm, "",
     "read names as code page 932 text and use their Unicode form"},
    {"encoding", '\0', nullptr, &Options::encoding_name, nullptr, nullptr, kGoOn, kEveryForm,
     "NAME", "read names as NAME: cp932 (default), cp936, cp949, cp950, utf-8"},
    {"force", '\0', &Options::force, nullptr, nullptr, nullptr, kGoOn, kEveryForm, "",
     "unpack, or with -c replace, a file that reads as no archive"},
    {"include", '\0', nullptr, nullptr, add_include, nullptr, kGoOn, kReading | kCompareForm,
     "PATTERN", "take only entries whose name matches PATTERN (repeatable)"},
    {"exclude", '\0', nullptr, nullptr, add_exclude, nullptr, kGoOn, kReading | kCompareForm,
     "PATTERN", "leave out entries whose name matches PATTERN (repeatable)"},
    {"hash", '\0', nullptr, &Options::hash, nullptr, nullptr, kGoOn, kReading, "ALG",
     "a checksum line per entry (sha256, sha1, md5 or crc32)"},
    {"to-stdout", 'O', &Options::to_stdout, nullptr, nullptr, nullptr, kGoOn, kReading, "",
     "write the entries' bytes to standard output; create nothing"},
    {"json", '\0', &Options::json, nullptr, nullptr, nullptr, kGoOn, kEveryForm, "",
     "list each entry as one JSON object on a line of its own"},
    {"jobs", 'j', nullptr, nullptr, nullptr, &Options::jobs, kGoOn, kReading, "N",
     "unpack N entries at once (-j alone: one per processor)"},
    {"quiet", 'q', &Options::quiet, nullptr, nullptr, nullptr, kGoOn, kEveryForm, "",
     "write no listing lines, nor the verdict of -t"},
    {"help", 'h', nullptr, nullptr, nullptr, nullptr, ParseStatus::kHelp, kEveryForm, "",
     "show this help and exit"},
    {"version", 'V', nullptr, nullptr, nullptr, nullptr, ParseStatus::kVersion, kEveryForm, "",
     "show the version and exit"},
};
static_assert(std::size(kOptionDefinitions) <= 8 * sizeof(unsigned),
              "Options::given holds a bit for each row");

bool takes_value(const OptionDefinition& option) {
  return option.value != nullptr || option.add_pattern != nullptr;
}

// An option with a count (-j) takes it from the rest of its word ("-j4",
// "--jobs=4") or from the next argument when that is digits alone
// ("-j 4"); without one it stands alone ("-j", "-j ARCHIVE").
bool takes_count(const OptionDefinition& option) { return option.count != nullptr; }

bool is_digits(const char* word) {
  if (word == nullptr || *word == '\0') return false;
  for (; *word != '\0'; ++word) {
    if (*word < '0' || *word > '9') return false;
  }
  return true;
}

// True if the argument after `index` is the count of the option that ends
// the word at `index`.
bool count_follows(int argc, const char* const* argv, int index) {
  return index + 1 < argc && is_digits(argv[index + 1]);
}

// The count written as `value`: 1 to kMaxJobs in decimal, kEveryProcessor
// for none (nullptr), or 0 when it is no such count.
unsigned read_count(const char* value) {
  if (value == nullptr) return kEveryProcessor;
  if (!is_digits(value)) return 0;
  unsigned count = 0;
  for (const char* at = value; *at != '\0'; ++at) {
    count = count * 10 + static_cast<unsigned>(*at - '0');
    if (count > kMaxJobs) return 0;
  }
  return count;
}

const OptionDefinition* find_short(char name) {
  if (name == '\0') return nullptr;
  for (const OptionDefinition& option : kOptionDefinitions) {
    if (option.short_name == name) return &option;
  }
  return nullptr;
}

const OptionDefinition* find_long(std::string_view name) {
  for (const OptionDefinition& option : kOptionDefinitions) {
    if (option.long_name == name) return &option;
  }
  return nullptr;
}

// True if `word` is read as options: a dash and at least one more byte
// ("-" alone is an operand, a path).
bool is_option_word(std::string_view word) { return word.size() >= 2 && word[0] == '-'; }

// How many arguments the accepted option word `word` (not "--") takes:
// itself, and the next one too when it takes a value that the word does
// not hold (for a count: when `count_follows`), as parse_long and
// parse_short read it.
int arguments_taken(std::string_view word, bool count_follows) {
  if (word[1] == '-') {
    const std::string_view name = word.substr(2);
    const OptionDefinition* option = find_long(name);
    const bool own_word = name.find('=') == std::string_view::npos;
    if (option != nullptr && takes_count(*option)) return own_word && count_follows ? 2 : 1;
    const bool value_follows = option != nullptr && takes_value(*option);
    return value_follows && own_word ? 2 : 1;
  }
  for (std::size_t at = 1; at < word.size(); ++at) {
    const OptionDefinition* option = find_short(word[at]);
    if (option != nullptr && takes_count(*option)) {
      return at + 1 == word.size() && count_follows ? 2 : 1;
    }
    if (option != nullptr && takes_value(*option)) return at + 1 == word.size() ? 2 : 1;
  }
  return 1;
}

// Counts the operand `word`; the first is the archive.
void take_operand(const char* word, Options* options) {
  if (options->operand_count == 0) options->archive = word;
  ++options->operand_count;
}

ParseStatus fail(ParseStatus status, std::string_view option, bool is_long, ParseResult* result) {
  result->bad_option = option;
  result->bad_option_is_long = is_long;
  return status;
}

// Records one recognised option; returns kRun, or the status that ends the
// parse (help, version, or one pattern too many).
ParseStatus apply(const OptionDefinition& option, const char* value, bool is_long, Options* options,
                  ParseResult* result) {
  options->given |= 1u << (&option - kOptionDefinitions);
  if (option.flag != nullptr) options->*option.flag = true;
  if (option.value != nullptr) options->*option.value = value;
  if (takes_count(option)) {
    options->*option.count = read_count(value);
    if (options->*option.count == 0) {
      const std::string_view name =
          is_long ? option.long_name : std::string_view(&option.short_name, 1);
      return fail(ParseStatus::kBadCount, name, is_long, result);
    }
  }
  if (option.add_pattern != nullptr && !option.add_pattern(&options->patterns, value)) {
    return fail(ParseStatus::kTooManyPatterns, option.long_name, true, result);
  }
  return option.outcome;
}

// "--name" or "--name=value" at argv[*index]; a value may also be the next
// argument, which then moves *index on.
ParseStatus parse_long(int argc, const char* const* argv, int* index, Options* options,
                       ParseResult* result) {
  const std::string_view word = std::string_view(argv[*index]).substr(2);
  const std::size_t equals = word.find('=');
  const std::string_view name = word.substr(0, equals);
  const OptionDefinition* option = find_long(name);
  if (option == nullptr) return fail(ParseStatus::kUnknownOption, name, true, result);
  const char* value = nullptr;
  if (takes_count(*option)) {
    if (equals != std::string_view::npos) {
      value = argv[*index] + 2 + equals + 1;
    } else if (count_follows(argc, argv, *index)) {
      value = argv[++*index];
    }
  } else if (equals != std::string_view::npos) {
    if (!takes_value(*option)) return fail(ParseStatus::kUnexpectedValue, name, true, result);
    value = argv[*index] + 2 + equals + 1;
  } else if (takes_value(*option)) {
    if (*index + 1 >= argc || argv[*index + 1] == nullptr) {
      return fail(ParseStatus::kMissingValue, name, true, result);
    }
    value = argv[++*index];
  }
  return apply(*option, value, true, options, result);
}

// A bundle of short options "-abc" at argv[*index]; the value of the one
// that takes it is the rest of the bundle or the next argument.
ParseStatus parse_short(int argc, const char* const* argv, int* index, Options* options,
                        ParseResult* result) {
  const char* bundle = argv[*index];
  for (const char* at = bundle + 1; *at != '\0'; ++at) {
    const OptionDefinition* option = find_short(*at);
    if (option == nullptr) return fail(ParseStatus::kUnknownOption, {at, 1}, false, result);
    const char* value = nullptr;
    if (takes_count(*option)) {
      // Its count is the rest of the bundle, or digits in the next argument.
      if (at[1] != '\0') return apply(*option, at + 1, false, options, result);
      if (count_follows(argc, argv, *index)) value = argv[++*index];
      return apply(*option, value, false, options, result);
    }
    if (takes_value(*option)) {
      if (at[1] != '\0') {
        value = at + 1;
      } else if (*index + 1 < argc && argv[*index + 1] != nullptr) {
        value = argv[++*index];
      } else {
        return fail(ParseStatus::kMissingValue, {at, 1}, false, result);
      }
    }
    const ParseStatus status = apply(*option, value, false, options, result);
    if (status != ParseStatus::kRun || value != nullptr) return status;
  }
  return ParseStatus::kRun;
}

// Appends the option's name as the help names it first, its short name
// where it has one, to the `*length` bytes of `text` as far as it fits.
void append_option_name(const OptionDefinition& option, char* text, std::size_t capacity,
                        std::size_t* length) {
  const int written =
      option.short_name != '\0'
          ? std::snprintf(text + *length, capacity - *length, "-%c", option.short_name)
          : std::snprintf(text + *length, capacity - *length, "--%.*s",
                          static_cast<int>(option.long_name.size()), option.long_name.data());
  if (written > 0) *length = std::min(*length + static_cast<std::size_t>(written), capacity - 1);
}

// Appends `part` to the `*length` bytes of `text` as far as it fits.
void append_part(std::string_view part, char* text, std::size_t capacity, std::size_t* length) {
  *length += part.copy(text + *length, capacity - 1 - *length);
  text[*length] = '\0';
}

// True if row `option` of the table is outside `form`, and, as `short_named`
// asks, has a short name or has none.
bool lists_outside(const OptionDefinition& option, unsigned form, bool short_named) {
  return (option.forms & form) == 0 && (option.short_name != '\0') == short_named;
}

// The first row of the table that `options` give and `form` does not take,
// or nullptr.
const OptionDefinition* first_option_outside(const Options& options, unsigned form) {
  for (std::size_t k = 0; k < std::size(kOptionDefinitions); ++k) {
    const OptionDefinition& option = kOptionDefinitions[k];
    if ((options.given & (1u << k)) != 0 && (option.forms & form) == 0) return &option;
  }
  return nullptr;
}

}  // namespace

RunAction decide_action(const Options& options) {
  if (options.create) return RunAction::kCreate;
  if (options.update) return RunAction::kUpdate;
  if (options.remove) return RunAction::kDelete;
  if (options.rename) return RunAction::kRename;
  if (options.compare) return RunAction::kCompare;
  if (options.test) return RunAction::kTest;
  if (options.list_only) return RunAction::kList;
  return options.to_stdout ? RunAction::kToStdout : RunAction::kUnpack;
}

unsigned form_of(RunAction action) {
  switch (action) {
    case RunAction::kUnpack:
    case RunAction::kToStdout:
      return kUnpackForm;
    case RunAction::kList:
      return kListForm;
    case RunAction::kTest:
      return kTestForm;
    case RunAction::kCreate:
      return kCreateForm;
    case RunAction::kUpdate:
      return kUpdateForm;
    case RunAction::kDelete:
      return kDeleteForm;
    case RunAction::kRename:
      return kRenameForm;
    case RunAction::kCompare:
      return kCompareForm;
    case RunAction::kNone:
      break;
  }
  return 0;
}

std::string_view action_option(RunAction action) {
  switch (action) {
    case RunAction::kCreate:
      return "-c";
    case RunAction::kUpdate:
      return "-u";
    case RunAction::kDelete:
      return "--delete";
    case RunAction::kRename:
      return "--rename";
    case RunAction::kCompare:
      return "--compare";
    default:
      return {};
  }
}

bool gives_option_outside(const Options& options, unsigned form) {
  return first_option_outside(options, form) != nullptr;
}

std::size_t option_outside(const Options& options, unsigned form, char* text,
                           std::size_t capacity) {
  std::size_t length = 0;
  const OptionDefinition* option = first_option_outside(options, form);
  if (option != nullptr) append_option_name(*option, text, capacity, &length);
  return length;
}

std::size_t options_outside(unsigned form, char* text, std::size_t capacity) {
  std::size_t count = 0;
  for (const OptionDefinition& option : kOptionDefinitions) {
    count += (option.forms & form) == 0 ? 1 : 0;
  }
  std::size_t length = 0;
  std::size_t named = 0;
  for (const bool short_named : {true, false}) {
    for (const OptionDefinition& option : kOptionDefinitions) {
      if (!lists_outside(option, form, short_named)) continue;
      if (named > 0) append_part(named + 1 == count ? " or " : ", ", text, capacity, &length);
      append_option_name(option, text, capacity, &length);
      ++named;
    }
  }
  return length;
}

std::string_view parex_version() { return PAREX_VERSION; }

namespace {

void write_english(std::FILE* out, std::string_view english) {
  std::fwrite(english.data(), 1, english.size(), out);
}

}  // namespace

void write_help(std::FILE* out) { write_help(out, write_english); }

void write_help(std::FILE* out, HelpWords words) {
  words(out,
        "Usage: parex [OPTION]... ARCHIVE...\n"
        "  or:  parex -c [OPTION]... ARCHIVE FILE...\n"
        "  or:  parex -c --like=OLD [OPTION]... ARCHIVE\n"
        "  or:  parex -u [OPTION]... ARCHIVE FILE...\n"
        "  or:  parex --delete [OPTION]... ARCHIVE PATTERN...\n"
        "  or:  parex --rename [OPTION]... ARCHIVE OLD NEW [OLD NEW]...\n"
        "  or:  parex --compare [-d DIR] [OPTION]... ARCHIVE\n"
        "List the entries of each ARCHIVE and unpack each into a file of its name,\n"
        "or (-c) write ARCHIVE from files, or change one ARCHIVE's entries (-u,\n"
        "--delete, --rename: the rest stay as unpacking gives them), or compare\n"
        "them with the files of DIR (--compare).\n"
        "Options may stand anywhere, after ARCHIVE and FILE too; -- ends them.\n"
        "Several ARCHIVEs are worked in turn; ==> ARCHIVE <== heads each listing.\n"
        "\n");
  for (const OptionDefinition& option : kOptionDefinitions) {
    // "--name" or "--name=VALUE", padded so that every explanation starts in
    // one column.
    char names[32];
    const bool optional = takes_count(option);
    std::snprintf(names, sizeof names, "%.*s%s%.*s%s", static_cast<int>(option.long_name.size()),
                  option.long_name.data(),
                  option.value_name.empty() ? ""
                  : optional                ? "[="
                                            : "=",
                  static_cast<int>(option.value_name.size()), option.value_name.data(),
                  optional ? "]" : "");
    char short_form[5] = "    ";
    if (option.short_name != '\0')
      std::snprintf(short_form, sizeof short_form, "-%c, ", option.short_name);
    std::fprintf(out, "  %s--%-17s", short_form, names);
    words(out, option.help);
    std::fputs("\n", out);
  }
  std::fputs("      --                 ", out);
  words(out, "end the options: each argument after it is ARCHIVE or FILE");
  std::fputs("\n", out);
  words(out,
        "\n"
        "Exit status: 0 done; 1 usage error, a file that cannot be opened, an\n"
        "--include or a --delete PATTERN that matches no entry, or an edit refused;\n"
        "2 a write failed; 3 --test found problems or --compare found differences.\n");
}

std::size_t option_count() { return std::size(kOptionDefinitions); }

OptionSummary option_summary(std::size_t k) {
  const OptionDefinition& option = kOptionDefinitions[k];
  return {option.long_name,
          option.short_name,
          option.value_name,
          takes_count(option),
          option.add_pattern != nullptr,
          option.help};
}

ParseResult parse_options(int argc, const char* const* argv, Options* options) {
  ParseResult result{ParseStatus::kRun, {}, false};
  *options = Options{};
  options->argv = argv;
  options->argc = argc;
  options->options_end = argc;
  // Options and operands may come in any order, as GNU tools take them; the
  // first "--" ends the options wherever it stands.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view word = argv[i];
    if (i > options->options_end || !is_option_word(word)) {
      take_operand(argv[i], options);
    } else if (word == "--") {
      options->options_end = i;
    } else {
      result.status = word[1] == '-' ? parse_long(argc, argv, &i, options, &result)
                                     : parse_short(argc, argv, &i, options, &result);
      if (result.status != ParseStatus::kRun) return result;
    }
  }
  if (options->encoding_name != nullptr &&
      !text_code_page_named(options->encoding_name, &options->encoding)) {
    return {ParseStatus::kUnknownEncoding, options->encoding_name, true};
  }
  return result;
}

const char* next_operand(const Options& options, OperandCursor* cursor) {
  while (cursor->index < options.argc && options.argv[cursor->index] != nullptr) {
    const int at = cursor->index;
    const std::string_view word = options.argv[at];
    if (at > options.options_end || !is_option_word(word)) {
      cursor->index = at + 1;
      return options.argv[at];
    }
    cursor->index = at == options.options_end
                        ? at + 1
                        : at + arguments_taken(word, count_follows(options.argc, options.argv, at));
  }
  return nullptr;
}

}  // namespace parex

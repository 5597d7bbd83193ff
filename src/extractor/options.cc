#include "extractor/options.h"

#include <cstddef>

namespace parex {

namespace {

// One option of the command line.
struct OptionDefinition {
  std::string_view long_name;
  char short_name;
  bool takes_value;
};

constexpr OptionDefinition kOptionDefinitions[] = {
    {"list", 'l', false},       {"test", 't', false},    {"directory", 'd', true},
    {"no-clobber", 'n', false}, {"unicode", 'U', false}, {"help", 'h', false},
    {"version", 'V', false},
};

const OptionDefinition* find_short(char name) {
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

// Records one recognised option; returns kRun, or the status that ends the
// parse (help or version).
ParseStatus apply(const OptionDefinition& option, const char* value, Options* options) {
  switch (option.short_name) {
    case 'l':
      options->list_only = true;
      break;
    case 't':
      options->test = true;
      break;
    case 'd':
      options->directory = value;
      break;
    case 'n':
      options->no_clobber = true;
      break;
    case 'U':
      options->unicode = true;
      break;
    case 'h':
      return ParseStatus::kHelp;
    case 'V':
      return ParseStatus::kVersion;
    default:
      break;
  }
  return ParseStatus::kRun;
}

ParseStatus fail(ParseStatus status, std::string_view option, bool is_long, Options* options) {
  options->bad_option = option;
  options->bad_option_is_long = is_long;
  return status;
}

// "--name" or "--name=value" at argv[*index]; a value may also be the next
// argument, which then moves *index on.
ParseStatus parse_long(int argc, const char* const* argv, int* index, Options* options) {
  const std::string_view word = std::string_view(argv[*index]).substr(2);
  const std::size_t equals = word.find('=');
  const std::string_view name = word.substr(0, equals);
  const OptionDefinition* option = find_long(name);
  if (option == nullptr) return fail(ParseStatus::kUnknownOption, name, true, options);
  const char* value = nullptr;
  if (equals != std::string_view::npos) {
    if (!option->takes_value) return fail(ParseStatus::kUnexpectedValue, name, true, options);
    value = argv[*index] + 2 + equals + 1;
  } else if (option->takes_value) {
    if (*index + 1 >= argc || argv[*index + 1] == nullptr) {
      return fail(ParseStatus::kMissingValue, name, true, options);
    }
    value = argv[++*index];
  }
  return apply(*option, value, options);
}

// A bundle of short options "-abc" at argv[*index]; the value of the one
// that takes it is the rest of the bundle or the next argument.
ParseStatus parse_short(int argc, const char* const* argv, int* index, Options* options) {
  const char* bundle = argv[*index];
  for (const char* at = bundle + 1; *at != '\0'; ++at) {
    const OptionDefinition* option = find_short(*at);
    if (option == nullptr) return fail(ParseStatus::kUnknownOption, {at, 1}, false, options);
    const char* value = nullptr;
    if (option->takes_value) {
      if (at[1] != '\0') {
        value = at + 1;
      } else if (*index + 1 < argc && argv[*index + 1] != nullptr) {
        value = argv[++*index];
      } else {
        return fail(ParseStatus::kMissingValue, {at, 1}, false, options);
      }
    }
    const ParseStatus status = apply(*option, value, options);
    if (status != ParseStatus::kRun || value != nullptr) return status;
  }
  return ParseStatus::kRun;
}

}  // namespace

std::string_view parex_version() { return PAREX_VERSION; }

ParseStatus parse_options(int argc, const char* const* argv, Options* options) {
  *options = Options{};
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") {
      if (i + 1 < argc) options->archive = argv[i + 1];
      return ParseStatus::kRun;
    }
    if (word.size() < 2 || word[0] != '-') {
      options->archive = argv[i];
      return ParseStatus::kRun;
    }
    const ParseStatus status =
        word[1] == '-' ? parse_long(argc, argv, &i, options) : parse_short(argc, argv, &i, options);
    if (status != ParseStatus::kRun) return status;
  }
  return ParseStatus::kRun;
}

}  // namespace parex

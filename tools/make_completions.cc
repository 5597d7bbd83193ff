// Writes parex's completions for bash, zsh and fish from the option table
// (src/extractor/options.cc), so that a new option reaches the shells with
// no second list to keep: `make_completions bash|zsh|fish` prints one script.
// The build runs it and installs what it prints.
#include <cstdio>
#include <string>
#include <string_view>

#include "extractor/options.h"
#include "library/hashes.h"
#include "library/unicode_names.h"

namespace {

using parex::OptionSummary;

// What a shell offers for an option's value, by what the help calls it.
enum class ValueKind {
  kNone,       // a word the user makes up (a pattern)
  kFile,       // a file (--like's archive)
  kDirectory,  // a folder (-d)
  kWords,      // one of `words` (--encoding's code pages, -j's counts)
};

struct ValueCompletion {
  ValueKind kind;
  std::string words;  // with kWords, separated by spaces
};

// The code pages that --encoding takes, as it names them.
std::string code_page_names() {
  std::string names;
  for (std::size_t i = 0; i < parex::kTextCodePageCount; ++i) {
    if (i > 0) names += ' ';
    names += parex::text_code_page_name(static_cast<parex::TextCodePage>(i));
  }
  return names;
}

// The checksums that --hash takes, as it names them.
std::string hash_names() {
  std::string names;
  for (const parex::HashKind kind : {parex::HashKind::kSha256, parex::HashKind::kSha1,
                                     parex::HashKind::kMd5, parex::HashKind::kCrc32}) {
    if (!names.empty()) names += ' ';
    names += parex::hash_kind_name(kind);
  }
  return names;
}

ValueCompletion value_of(const OptionSummary& option) {
  const std::string_view value = option.value_name;
  if (value == "DIR") return {ValueKind::kDirectory, {}};
  if (value == "OLD") return {ValueKind::kFile, {}};
  if (value == "NAME") return {ValueKind::kWords, code_page_names()};
  if (value == "ALG") return {ValueKind::kWords, hash_names()};
  // A few counts of workers; any from 1 to 256 is taken.
  if (value == "N") return {ValueKind::kWords, "1 2 4 8 16"};
  return {ValueKind::kNone, {}};
}

// `text` inside single quotes of a POSIX shell or fish: each quote closed,
// escaped and opened again.
std::string single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// `text` as a description inside zsh's brackets, within single quotes.
std::string zsh_description(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']') out += '\\';
    if (c == '\'') {
      out += "'\\''";
      continue;
    }
    out += c;
  }
  return out;
}

std::string long_form(const OptionSummary& option) { return "--" + std::string(option.long_name); }

// The options whose value may stand in the next word, as a shell's case
// pattern ("-d|--directory|..."): the word after one is no operand.
std::string valued_pattern() {
  std::string pattern;
  for (std::size_t k = 0; k < parex::option_count(); ++k) {
    const OptionSummary option = parex::option_summary(k);
    if (option.value_name.empty() || option.value_optional) continue;
    if (!pattern.empty()) pattern += '|';
    pattern += long_form(option);
    if (option.short_name != '\0') pattern += std::string("|-") + option.short_name;
  }
  return pattern;
}

// The shell's loop over the words before the one completed (`words`, from
// `first` up to `current`) that finds an edit naming entries (--delete,
// --rename) and its ARCHIVE, the first operand, and the -U and --encoding
// that read its names; then the names as `parex -l` lists them, its first
// column: a stored name holds no space, so the column is the whole name.
// bash and zsh take the same text.
std::string entry_names_scan(const char* first, const char* current) {
  return std::string(
             "  local i word archive='' edit='' unicode='' encoding=''\n"
             "  for ((i = ") +
         first + "; i < " + current +
         "; i++)); do\n"
         "    word=${words[i]}\n"
         "    case $word in\n"
         "      --) ;;\n"
         "      --delete|--rename) edit=1 ;;\n"
         "      -U|--unicode|-[!-]*U*) unicode=-U ;;\n"
         "      --encoding=*) encoding=$word ;;\n"
         "      --encoding) encoding=--encoding=${words[i + 1]}; ((i++)) ;;\n"
         "      " +
         valued_pattern() +
         ") ((i++)) ;;\n"
         "      -*) ;;\n"
         "      *) [[ -z $archive ]] && archive=$word ;;\n"
         "    esac\n"
         "  done\n";
}

void write_bash() {
  std::string words;
  std::string cases;
  for (std::size_t k = 0; k < parex::option_count(); ++k) {
    const OptionSummary option = parex::option_summary(k);
    const bool valued = !option.value_name.empty();
    words += ' ' + long_form(option) + (valued && !option.value_optional ? "=" : "");
    if (option.short_name != '\0') words += std::string(" -") + option.short_name;
    if (!valued) continue;
    const ValueCompletion value = value_of(option);
    std::string names = long_form(option);
    if (option.short_name != '\0') names += std::string("|-") + option.short_name;
    std::string action;
    switch (value.kind) {
      case ValueKind::kNone:
        action = "return";
        break;
      case ValueKind::kFile:
        action = "_filedir; return";
        break;
      case ValueKind::kDirectory:
        action = "_filedir -d; return";
        break;
      case ValueKind::kWords:
        // A count that may be left out may be followed by ARCHIVE instead.
        action = "COMPREPLY=($(compgen -W " + single_quoted(value.words) + " -- \"$cur\"))" +
                 (option.value_optional ? "; _filedir" : "") + "; return";
        break;
    }
    cases += "    " + names + ")\n      " + action + "\n      ;;\n";
  }
  std::printf(
      "# bash completion for parex, written by make_completions from its option table.\n"
      "_parex() {\n"
      "  local cur prev words cword split\n"
      "  _init_completion -s || return\n"
      "  case $prev in\n"
      "%s"
      "  esac\n"
      "  $split && return\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W %s -- \"$cur\"))\n"
      "    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n"
      "    return\n"
      "  fi\n"
      "%s"
      "  # After --delete's or --rename's ARCHIVE, its entries' names, each\n"
      "  # quoted for the shell (compgen -W would expand what a name holds).\n"
      "  if [[ -n $edit && -f $archive ]]; then\n"
      "    local name quoted\n"
      "    while IFS= read -r name; do\n"
      "      [[ -n $name && $name == \"$cur\"* ]] || continue\n"
      "      printf -v quoted %%q \"$name\"\n"
      "      COMPREPLY+=(\"$quoted\")\n"
      "    done < <(parex -l $unicode $encoding -- \"$archive\" 2>/dev/null | cut -d ' ' -f 1)\n"
      "    return\n"
      "  fi\n"
      "  # ARCHIVE and FILE\n"
      "  _filedir\n"
      "} &&\n"
      "  complete -F _parex parex\n",
      cases.c_str(), single_quoted(words.substr(1)).c_str(),
      entry_names_scan("1", "cword").c_str());
}

std::string zsh_action(const ValueCompletion& value) {
  switch (value.kind) {
    case ValueKind::kNone:
      return " ";
    case ValueKind::kFile:
      return "_files";
    case ValueKind::kDirectory:
      return "_files -/";
    case ValueKind::kWords:
      return "(" + value.words + ")";
  }
  return " ";
}

void write_zsh() {
  // An operand: after --delete's or --rename's ARCHIVE an entry's name
  // (compadd quotes what the shell would read), else a file.
  std::printf(
      "#compdef parex\n"
      "# zsh completion for parex, written by make_completions from its option table.\n"
      "_parex_operand() {\n"
      "%s"
      "  if [[ -n $edit && -f ${(Q)archive} ]]; then\n"
      "    local -a names\n"
      "    names=(${(f)\"$(parex -l $unicode $encoding -- ${(Q)archive} 2>/dev/null |\n"
      "      cut -d ' ' -f 1)\"})\n"
      "    compadd -a names\n"
      "    return\n"
      "  fi\n"
      "  _files\n"
      "}\n"
      "_arguments -s -S \\\n",
      entry_names_scan("2", "CURRENT").c_str());
  for (std::size_t k = 0; k < parex::option_count(); ++k) {
    const OptionSummary option = parex::option_summary(k);
    std::string help = "[";
    help.append(zsh_description(option.help)).append("]");
    std::string value;
    if (!option.value_name.empty()) {
      value.append(option.value_optional ? "::" : ":")
          .append(option.value_name)
          .append(":")
          .append(zsh_action(value_of(option)));
    }
    // A value stands in the option's word or the next (-dDIR, -d DIR,
    // --directory=DIR, --directory DIR); a count only in its own (-j4, --jobs=4).
    const char* short_mark = option.value_name.empty() ? "" : option.value_optional ? "-" : "+";
    const char* long_mark = option.value_name.empty() ? "" : option.value_optional ? "=-" : "=";
    if (option.short_name != '\0') {
      std::printf("  '(-%c %s)'{-%c%s,%s%s}'%s%s' \\\n", option.short_name,
                  long_form(option).c_str(), option.short_name, short_mark,
                  long_form(option).c_str(), long_mark, help.c_str(), value.c_str());
    } else {
      // A pattern may be given again; other options are offered once.
      std::printf("  '%s%s%s%s%s' \\\n", option.repeatable ? "*" : "", long_form(option).c_str(),
                  long_mark, help.c_str(), value.c_str());
    }
  }
  std::printf("  '*:ARCHIVE or FILE:_parex_operand'\n");
}

void write_fish() {
  std::printf("# fish completion for parex, written by make_completions from its option table.\n");
  for (std::size_t k = 0; k < parex::option_count(); ++k) {
    const OptionSummary option = parex::option_summary(k);
    std::string line = "complete -c parex";
    if (option.short_name != '\0') line += std::string(" -s ") + option.short_name;
    line += " -l " + std::string(option.long_name);
    if (!option.value_name.empty()) {
      const ValueCompletion value = value_of(option);
      switch (value.kind) {
        case ValueKind::kNone:
          line += " -x";
          break;
        case ValueKind::kFile:
          line += " -r -F";
          break;
        case ValueKind::kDirectory:
          line += " -x -a '(__fish_complete_directories)'";
          break;
        case ValueKind::kWords:
          line += " -x -a " + single_quoted(value.words);
          break;
      }
    }
    line += " -d " + single_quoted(option.help);
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view shell = argc == 2 ? argv[1] : "";
  if (shell == "bash") {
    write_bash();
  } else if (shell == "zsh") {
    write_zsh();
  } else if (shell == "fish") {
    write_fish();
  } else {
    std::fputs("usage: make_completions bash|zsh|fish\n", stderr);
    return 1;
  }
  return 0;
}

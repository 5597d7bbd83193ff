/*
 * Checks how a command line is parsed, which options each action refuses, and that the help text
 * and the man page agree with the option table. `parse` turns a list of words into an argv held in
 * static storage, parse_options fills an Options that points into that argv, and next_operand
 * walks the same argv again to give the operands. A result of `parse` therefore lasts until the
 * next call of `parse`, so a loop over cases has to finish with one row before it parses the next.
 * The last test reads doc/parex.1 from the source tree, which must be there at run time.
 */
#include "extractor/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "unit_scratch.h"

namespace parex {
namespace {

// What one call of `parse` gives. The views and pointers inside `options` and `result` refer to
// the static words of `parse`, so copying a Parsed does not prolong their life: the next call
// replaces the text under them.
struct Parsed {
  ParseStatus status;
  Options options;
  ParseResult result;
};

// Parses "parex" followed by `args`.
Parsed parse(const std::vector<std::string>& args) {
  // The words and argv must outlive the views in Options, and the
  // command line it keeps.
  static std::vector<std::string> kept;
  // Holds pointers into the strings of `kept`, so it has to be filled anew after each change of
  // `kept`.
  static std::vector<const char*> argv;
  kept = args;
  // The program's name takes index 0, which the parser skips. Inserting it moves the other
  // strings, and a short string may carry its characters inside itself, so the pointers are
  // collected after this step and not before.
  kept.insert(kept.begin(), "parex");
  argv.clear();
  for (const std::string& word : kept) argv.push_back(word.c_str());
  // Ends the list as main's argv ends. The null is not counted: argc below is the size of `kept`,
  // so for {"-l", "A"} argc is 3 while argv has 4 entries.
  argv.push_back(nullptr);
  Parsed parsed{};
  parsed.result = parse_options(static_cast<int>(kept.size()), argv.data(), &parsed.options);
  parsed.status = parsed.result.status;
  return parsed;
}

// Makes a null pointer comparable as text and keeps it apart from an empty string: "--directory="
// gives "", while a command line without a directory gives "(none)".
std::string or_none(const char* text) { return text ? text : "(none)"; }

// Every operand of a parsed command line, as a walk with next_operand reads them.
std::vector<std::string> operands_of(const Options& options) {
  std::vector<std::string> operands;
  OperandCursor cursor;
  // The cursor starts at index 1, past the program's name. The loop ends at a null pointer and not
  // at an empty text, so an operand given as "" is kept.
  for (const char* operand; (operand = next_operand(options, &cursor)) != nullptr;) {
    operands.push_back(operand);
  }
  return operands;
}

// Runs each row through `parse` and compares the status, the flags, the directory, the operands
// and the option blamed. A row that stops early, at a mistake or at the help, expects what was
// read up to that point: {"-lh", "-x"} has set `l`, answers with the help and never gets to blame
// "-x".
TEST(ParseOptions, Table) {
  struct Case {
    std::vector<std::string> args;
    ParseStatus status;
    std::string flags;  // the letters of the flags set, in the order ltnUOjq (j: --json)
    std::string directory;
    std::vector<std::string> operands;  // those counted before the parse ended
    std::string bad_option;             // "-x" or "--name" for mistakes
  };
  using Words = std::vector<std::string>;
  constexpr ParseStatus kRun = ParseStatus::kRun;
  // An example of how a value is taken: in {"A", "-ld", "-t", "B"} the bundle sets `l`, then `d`
  // finds nothing left in its own word and takes the next argument, so the directory is "-t", the
  // test flag stays off, and the operands are A and B. In {"-dl", "A"} the rest of the bundle is
  // the value, so the directory is "l" and nothing is listed.
  const Case cases[] = {
      // The plain form.
      {{}, kRun, "", "(none)", {}, ""},
      {{"A.PAR"}, kRun, "", "(none)", {"A.PAR"}, ""},
      {{""}, kRun, "", "(none)", {""}, ""},
      // Each flag, short and long, and bundles.
      {{"-l", "A"}, kRun, "l", "(none)", {"A"}, ""},
      {{"--list", "A"}, kRun, "l", "(none)", {"A"}, ""},
      {{"-t", "A"}, kRun, "t", "(none)", {"A"}, ""},
      {{"--test", "A"}, kRun, "t", "(none)", {"A"}, ""},
      {{"-n", "A"}, kRun, "n", "(none)", {"A"}, ""},
      {{"--no-clobber", "A"}, kRun, "n", "(none)", {"A"}, ""},
      {{"-U", "A"}, kRun, "U", "(none)", {"A"}, ""},
      {{"--unicode", "A"}, kRun, "U", "(none)", {"A"}, ""},
      {{"-Untl", "A"}, kRun, "ltnU", "(none)", {"A"}, ""},
      {{"-l", "-l", "A"}, kRun, "l", "(none)", {"A"}, ""},
      {{"-O", "A"}, kRun, "O", "(none)", {"A"}, ""},
      {{"--to-stdout", "A"}, kRun, "O", "(none)", {"A"}, ""},
      {{"--json", "A"}, kRun, "j", "(none)", {"A"}, ""},
      {{"-q", "A"}, kRun, "q", "(none)", {"A"}, ""},
      {{"--quiet", "A"}, kRun, "q", "(none)", {"A"}, ""},
      {{"-qOl", "A"}, kRun, "lOq", "(none)", {"A"}, ""},
      // The directory: rest of the bundle, next argument, after "=".
      {{"-dOUT", "A"}, kRun, "", "OUT", {"A"}, ""},
      {{"-d", "OUT", "A"}, kRun, "", "OUT", {"A"}, ""},
      {{"-ldOUT", "A"}, kRun, "l", "OUT", {"A"}, ""},
      {{"-ld", "OUT", "A"}, kRun, "l", "OUT", {"A"}, ""},
      {{"-dl", "A"}, kRun, "", "l", {"A"}, ""},
      {{"-d", "-l", "A"}, kRun, "", "-l", {"A"}, ""},
      {{"-d", "--", "A"}, kRun, "", "--", {"A"}, ""},
      {{"--directory=OUT", "A"}, kRun, "", "OUT", {"A"}, ""},
      {{"--directory", "OUT", "A"}, kRun, "", "OUT", {"A"}, ""},
      {{"--directory=", "A"}, kRun, "", "", {"A"}, ""},
      {{"--directory=a=b", "A"}, kRun, "", "a=b", {"A"}, ""},
      {{"-d", "ONE", "--directory=TWO", "A"}, kRun, "", "TWO", {"A"}, ""},
      // Options after and between the operands, values taken wherever they
      // stand; an option typed last counts.
      {{"A.PAR", "-l"}, kRun, "l", "(none)", {"A.PAR"}, ""},
      {{"-d", "yy", "y.par", "-q"}, kRun, "q", "yy", {"y.par"}, ""},
      {{"A", "-d", "OUT"}, kRun, "", "OUT", {"A"}, ""},
      {{"A", "-dOUT", "B"}, kRun, "", "OUT", {"A", "B"}, ""},
      {{"A", "--directory", "OUT", "B", "-n"}, kRun, "n", "OUT", {"A", "B"}, ""},
      {{"A", "-ld", "-t", "B"}, kRun, "l", "-t", {"A", "B"}, ""},
      {{"A", "--include", "-l", "B"}, kRun, "", "(none)", {"A", "B"}, ""},
      {{"A", "--exclude=-l", "B", "--json"}, kRun, "j", "(none)", {"A", "B"}, ""},
      {{"A", "B", "C"}, kRun, "", "(none)", {"A", "B", "C"}, ""},
      {{"-", "-t", "B"}, kRun, "t", "(none)", {"-", "B"}, ""},
      {{"-n", "-", "-t"}, kRun, "tn", "(none)", {"-"}, ""},
      // The first "--" ends the options wherever it stands, unless it is a
      // value; "-" alone is a path.
      {{"--", "-l"}, kRun, "", "(none)", {"-l"}, ""},
      {{"-l", "--", "--"}, kRun, "l", "(none)", {"--"}, ""},
      {{"A", "--", "-l", "--", "-d"}, kRun, "", "(none)", {"A", "-l", "--", "-d"}, ""},
      {{"A", "-d", "--", "-l"}, kRun, "l", "--", {"A"}, ""},
      {{"--include", "--", "A", "--", "-q"}, kRun, "", "(none)", {"A", "-q"}, ""},
      {{"--"}, kRun, "", "(none)", {}, ""},
      {{"-"}, kRun, "", "(none)", {"-"}, ""},
      {{"-l"}, kRun, "l", "(none)", {}, ""},
      // Help and version; left to right, the first that decides wins,
      // after an operand too.
      {{"-h"}, ParseStatus::kHelp, "", "(none)", {}, ""},
      {{"--help", "A"}, ParseStatus::kHelp, "", "(none)", {}, ""},
      {{"A", "--help"}, ParseStatus::kHelp, "", "(none)", {"A"}, ""},
      {{"-lh", "-x"}, ParseStatus::kHelp, "l", "(none)", {}, ""},
      {{"-V"}, ParseStatus::kVersion, "", "(none)", {}, ""},
      {{"--version", "--help"}, ParseStatus::kVersion, "", "(none)", {}, ""},
      {{"A", "-V", "-x"}, ParseStatus::kVersion, "", "(none)", {"A"}, ""},
      {{"A", "--", "-h"}, kRun, "", "(none)", {"A", "-h"}, ""},
      // Mistakes name the option as the user wrote it, wherever it stands.
      {{"-x", "-h"}, ParseStatus::kUnknownOption, "", "(none)", {}, "-x"},
      {{"-lx", "A"}, ParseStatus::kUnknownOption, "l", "(none)", {}, "-x"},
      {{"A.PAR", "-l", "--frob"}, ParseStatus::kUnknownOption, "l", "(none)", {"A.PAR"}, "--frob"},
      {{"A", "missing.par", "-x"},
       ParseStatus::kUnknownOption,
       "",
       "(none)",
       {"A", "missing.par"},
       "-x"},
      {{"-L", "A"}, ParseStatus::kUnknownOption, "", "(none)", {}, "-L"},
      {{"--frob"}, ParseStatus::kUnknownOption, "", "(none)", {}, "--frob"},
      {{"--frob=1", "A"}, ParseStatus::kUnknownOption, "", "(none)", {}, "--frob"},
      {{"--lis", "A"}, ParseStatus::kUnknownOption, "", "(none)", {}, "--lis"},
      {{"--LIST", "A"}, ParseStatus::kUnknownOption, "", "(none)", {}, "--LIST"},
      {{"---", "A"}, ParseStatus::kUnknownOption, "", "(none)", {}, "---"},
      {{"--=A"}, ParseStatus::kUnknownOption, "", "(none)", {}, "--"},
      {{"-d"}, ParseStatus::kMissingValue, "", "(none)", {}, "-d"},
      {{"-ld"}, ParseStatus::kMissingValue, "l", "(none)", {}, "-d"},
      {{"A", "-d"}, ParseStatus::kMissingValue, "", "(none)", {"A"}, "-d"},
      {{"--directory"}, ParseStatus::kMissingValue, "", "(none)", {}, "--directory"},
      {{"--list=yes", "A"}, ParseStatus::kUnexpectedValue, "", "(none)", {}, "--list"},
      {{"A", "--list=yes"}, ParseStatus::kUnexpectedValue, "", "(none)", {"A"}, "--list"},
      {{"--help=", "A"}, ParseStatus::kUnexpectedValue, "", "(none)", {}, "--help"},
      {{"--json=1", "A"}, ParseStatus::kUnexpectedValue, "", "(none)", {}, "--json"},
      {{"--include"}, ParseStatus::kMissingValue, "", "(none)", {}, "--include"},
      {{"A", "--exclude"}, ParseStatus::kMissingValue, "", "(none)", {"A"}, "--exclude"},
  };
  for (const Case& c : cases) {
    std::string where;
    // The brackets keep an empty argument visible in a failure message, as "[]".
    for (const std::string& word : c.args) where += "[" + word + "] ";
    const Parsed parsed = parse(c.args);
    const Options& o = parsed.options;
    // Built in one fixed order whatever order the options were typed in, so "-Untl" has to give
    // "ltnU". Comparing the whole string also catches a flag that was set without being asked for.
    // The other flags of Options, such as `force` or `create`, do not enter it.
    std::string flags;
    if (o.list_only) flags += 'l';
    if (o.test) flags += 't';
    if (o.no_clobber) flags += 'n';
    if (o.unicode) flags += 'U';
    if (o.to_stdout) flags += 'O';
    if (o.json) flags += 'j';
    if (o.quiet) flags += 'q';
    EXPECT_EQ(parsed.status, c.status) << where;
    EXPECT_EQ(flags, c.flags) << where;
    EXPECT_EQ(or_none(o.directory), c.directory) << where;
    // The archive has to be the first operand, or null when there is none. This and the count are
    // compared after a failed parse too, since both are kept up while the arguments are read.
    EXPECT_EQ(or_none(o.archive), c.operands.empty() ? "(none)" : c.operands[0]) << where;
    EXPECT_EQ(o.operand_count, c.operands.size()) << where;
    // next_operand is defined for a command line that was read to its end, so the walk is made
    // after kRun alone. For the other rows the first operand and the count have to do.
    if (parsed.status == kRun) {
      EXPECT_EQ(operands_of(o), Words(c.operands)) << where;
    }
    const ParseResult& r = parsed.result;
    // Puts the dashes back in front of the name. An empty name does not by itself mean that there
    // was no mistake: "--=A" leaves an empty long name, which has to come out as "--", so the text
    // is empty only if the long mark is off as well.
    const std::string bad = r.bad_option.empty() && !r.bad_option_is_long
                                ? ""
                                : (r.bad_option_is_long ? "--" : "-") + std::string(r.bad_option);
    EXPECT_EQ(bad, c.bad_option) << where;
  }
}

TEST(ParseOptions, StopsAtTheEndOfTheArgumentList) {
  // Left without initial values on purpose of the checks below: what they read has to have been
  // written by parse_options, even when argc is 0 and there is no argv at all.
  Options options;
  EXPECT_EQ(parse_options(0, nullptr, &options).status, ParseStatus::kRun);
  EXPECT_EQ(options.archive, nullptr);
  EXPECT_EQ(operands_of(options), std::vector<std::string>{});
  // argc may promise more than argv holds: a null entry ends the list, for
  // the parse and for the walk over the operands alike.
  const char* argv[] = {"parex", nullptr, "A.PAR"};
  // argc is 3, but argv[1] is null, so "A.PAR" at index 2 must not be reached.
  EXPECT_EQ(parse_options(3, argv, &options).status, ParseStatus::kRun);
  EXPECT_EQ(options.archive, nullptr);
  EXPECT_EQ(operands_of(options), std::vector<std::string>{});
  // The entries behind the null would show if they were read: "B.PAR" would raise the count to 2,
  // and "-x" would turn the status into kUnknownOption.
  const char* after_one[] = {"parex", "A.PAR", "-l", nullptr, "B.PAR", "-x"};
  EXPECT_EQ(parse_options(6, after_one, &options).status, ParseStatus::kRun);
  EXPECT_EQ(options.operand_count, 1u);
  EXPECT_TRUE(options.list_only);
  EXPECT_EQ(operands_of(options), std::vector<std::string>{"A.PAR"});
  // The null stands where the value of -d should be. It counts as no value, and "A.PAR" behind it
  // is not taken instead.
  const char* dash_d[] = {"parex", "-d", nullptr, "A.PAR"};
  EXPECT_EQ(parse_options(4, dash_d, &options).status, ParseStatus::kMissingValue);
}

// Patterns keep their order and their kind, from "=" or the next argument,
// up to the selection's room; one more is a mistake naming its option.
TEST(ParseOptions, PatternsGoIntoTheSelection) {
  // Three patterns in the three ways of giving them. "-l" is the value of --exclude, so it must
  // not turn on listing, and the empty argument after the second --include is a pattern like
  // another, which makes two includes.
  Parsed parsed = parse({"--include=*.TXT", "--exclude", "-l", "--include", "", "-n", "A"});
  EXPECT_EQ(parsed.status, ParseStatus::kRun);
  const GivenPatterns& patterns = parsed.options.patterns;
  // An ASSERT, because the lines after it index the array up to this count.
  ASSERT_EQ(patterns.include_count, 2u);
  EXPECT_EQ(patterns.includes[0], "*.TXT");
  EXPECT_EQ(patterns.includes[1], "");
  ASSERT_EQ(patterns.exclude_count, 1u);
  EXPECT_EQ(patterns.excludes[0], "-l");
  EXPECT_FALSE(parsed.options.list_only);
  EXPECT_TRUE(parsed.options.no_clobber);
  EXPECT_STREQ(parsed.options.archive, "A");

  // Each kind has its own array and its own count, so the limit is tried for one kind at a time.
  for (const std::string kind : {"include", "exclude"}) {
    // Exactly kMaxPatterns copies, which fill the room and still have to be accepted.
    std::vector<std::string> args(kMaxPatterns, "--" + kind + "=X");
    args.push_back("A");
    EXPECT_EQ(parse(args).status, ParseStatus::kRun) << kind;
    // With this one there are kMaxPatterns + 1 patterns. As it goes in front, the one that finds
    // no room is the last "=X", and the mistake names the option without its dashes or its value.
    args.insert(args.begin(), "--" + kind + "=Y");
    // Overwrites the Parsed that `patterns` refers to, so the checks on `patterns` have to come
    // before this loop.
    parsed = parse(args);
    EXPECT_EQ(parsed.status, ParseStatus::kTooManyPatterns) << kind;
    EXPECT_EQ(parsed.result.bad_option, kind);
    EXPECT_TRUE(parsed.result.bad_option_is_long);
  }
}

// -c and --like are rows like the others, standing anywhere; the first
// operand is the archive written, every later one a file to store, in
// order (after "--", whatever it looks like).
TEST(ParseOptions, CreateTakesTheArchiveThenTheFiles) {
  struct Case {
    // Plain pointers instead of strings, since the last row needs a null entry in the middle. The
    // rows go to parse_options directly, and the string literals keep the views in Options valid.
    std::vector<const char*> argv;
    bool create;
    std::string like;
    std::vector<std::string> operands;
  };
  // In {"parex", "--like", "OLD", "-cd", "W", "N"} "OLD" is the value of --like, `c` sets the flag
  // and `d` takes "W", so "N" is the one operand left and becomes the archive.
  const Case cases[] = {
      // "-l" among the files is an option (which -c then refuses).
      {{"parex", "-c", "NEW.PAR", "A", "-l", "B"}, true, "(none)", {"NEW.PAR", "A", "B"}},
      {{"parex", "NEW.PAR", "A", "-c", "B"}, true, "(none)", {"NEW.PAR", "A", "B"}},
      {{"parex", "-c", "A.par", "--", "-odd-name.txt"}, true, "(none)", {"A.par", "-odd-name.txt"}},
      {{"parex", "--create", "--", "-N.PAR", "--", "A"}, true, "(none)", {"-N.PAR", "--", "A"}},
      {{"parex", "-cU", "--like=OLD.PAR", "NEW.PAR"}, true, "OLD.PAR", {"NEW.PAR"}},
      {{"parex", "--like", "OLD", "-cd", "W", "N"}, true, "OLD", {"N"}},
      {{"parex", "N", "--like", "OLD", "-c"}, true, "OLD", {"N"}},
      {{"parex", "A.PAR", "B", nullptr, "C"}, false, "(none)", {"A.PAR", "B"}},
  };
  for (const Case& c : cases) {
    Options o;
    const std::string where = c.operands[0];
    // argc is the size of the row, and no null follows its last entry, so here the parser has to
    // stop by the count. In the last row the count is 5 and the null at index 3 stops it sooner,
    // before "C".
    ASSERT_EQ(parse_options(static_cast<int>(c.argv.size()), c.argv.data(), &o).status,
              ParseStatus::kRun)
        << where;
    EXPECT_EQ(o.create, c.create) << where;
    EXPECT_EQ(or_none(o.like), c.like) << where;
    EXPECT_EQ(or_none(o.archive), c.operands[0]) << where;
    EXPECT_EQ(operands_of(o), c.operands) << where;
  }
  // The array ends right after "--like", without a null, so the parser has to compare its index
  // with argc before it looks for a value.
  const char* no_value[] = {"parex", "-c", "--like"};
  Options o;
  const ParseResult missing = parse_options(3, no_value, &o);
  EXPECT_EQ(missing.status, ParseStatus::kMissingValue);
  EXPECT_EQ(missing.bad_option, "like");
}

// The help is built from the option table; its text stays as users know it.
TEST(WriteHelp, Text) {
  const CapturedStream out;
  // write_help needs a stream to write to, so the test ends here if there is none.
  ASSERT_NE(out.stream, nullptr);
  write_help(out.stream);
  // Compares the whole text, so a new option, a changed wording or another column width means
  // changing this literal too. The widest left part, "      --include=PATTERN", has 23 characters,
  // and two spaces after it put the start of the help texts at 25 characters in each option's
  // line.
  EXPECT_EQ(
      out.text(),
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
      "\n"
      "  -l, --list             list the entries only; create and change nothing\n"
      "  -t, --test             list and check the entries, then a verdict; change nothing\n"
      "  -d, --directory=DIR    unpack into DIR, creating it (one level) if missing\n"
      "  -c, --create           write ARCHIVE holding the FILEs that follow it, in order\n"
      "  -u, --update           put each FILE into ARCHIVE in place of its entry, or add it\n"
      "      --delete           remove ARCHIVE's entries that a PATTERN matches\n"
      "      --rename           give ARCHIVE's entry OLD the name NEW, for each pair\n"
      "      --compare          tell which entries differ from the files in DIR\n"
      "      --like=OLD         with -c: store the files named in OLD, in its order, from DIR\n"
      "  -n, --no-clobber       never replace an existing file\n"
      "  -U, --unicode          read names as code page 932 text and use their Unicode form\n"
      "      --encoding=NAME    read names as NAME: cp932 (default), cp936, cp949, cp950, utf-8\n"
      "      --force            unpack, or with -c replace, a file that reads as no archive\n"
      "      --include=PATTERN  take only entries whose name matches PATTERN (repeatable)\n"
      "      --exclude=PATTERN  leave out entries whose name matches PATTERN (repeatable)\n"
      "      --hash=ALG         a checksum line per entry (sha256, sha1, md5 or crc32)\n"
      "  -O, --to-stdout        write the entries' bytes to standard output; create nothing\n"
      "      --json             list each entry as one JSON object on a line of its own\n"
      "  -j, --jobs[=N]         unpack N entries at once (-j alone: one per processor)\n"
      "  -q, --quiet            write no listing lines, nor the verdict of -t\n"
      "  -h, --help             show this help and exit\n"
      "  -V, --version          show the version and exit\n"
      "      --                 end the options: each argument after it is ARCHIVE or FILE\n"
      "\n"
      "Exit status: 0 done; 1 usage error, a file that cannot be opened, an\n"
      "--include or a --delete PATTERN that matches no entry, or an edit refused;\n"
      "2 a write failed; 3 --test found problems or --compare found differences.\n");
}

// The option table's forms column decides what each form refuses: -c every
// option of reading archives, the forms that read archives whatever only -c
// takes; an option a form merely has no use for (-n with -l) is taken.
TEST(OptionForms, EachFormRefusesWhatTheTableSaysItDoesNotTake) {
  // One command line, the action it must come to, and the option that this action's form turns
  // down.
  struct Case {
    std::vector<std::string> args;
    RunAction action;
    std::string outside;  // the first option the form does not take, or ""
  };
  // Where several actions are asked for, the row shows which one wins, and the loser is then the
  // option outside. "--delete" with "-u" comes to kUpdate although --delete is typed first, and
  // --delete is refused. "--include=" with "-c" is refused even though its pattern is empty: what
  // counts is that the option was given. "-l" with "-t" comes to kTest with nothing refused.
  const Case cases[] = {
      {{"A"}, RunAction::kUnpack, ""},
      {{"-nU", "--force", "-d", "D", "--include=*", "A"}, RunAction::kUnpack, ""},
      {{"-O", "--exclude=*", "A"}, RunAction::kToStdout, ""},
      {{"-l", "-n", "-O", "A"}, RunAction::kList, ""},
      {{"-l", "-t", "--json", "A"}, RunAction::kTest, ""},
      {{"--like=OLD", "A"}, RunAction::kUnpack, "--like"},
      {{"-t", "--like", "OLD", "A"}, RunAction::kTest, "--like"},
      {{"-c", "-U", "--force", "-q", "--json", "A", "F"}, RunAction::kCreate, ""},
      {{"-c", "--like=OLD", "-d", "D", "A"}, RunAction::kCreate, ""},
      {{"-c", "A", "F", "-O"}, RunAction::kCreate, "-O"},
      {{"--include=", "-c", "A", "F"}, RunAction::kCreate, "--include"},
      {{"-tc", "A", "F"}, RunAction::kCreate, "-t"},
      {{"-c", "A", "F", "-j", "4"}, RunAction::kCreate, "-j"},
      {{"-l", "-j", "A"}, RunAction::kList, ""},
      {{"-u", "-U", "--force", "-q", "--json", "A", "F"}, RunAction::kUpdate, ""},
      {{"-u", "-d", "D", "A", "F"}, RunAction::kUpdate, "-d"},
      {{"--delete", "-u", "A", "P"}, RunAction::kUpdate, "--delete"},
      {{"--delete", "--rename", "A", "P"}, RunAction::kDelete, "--rename"},
      {{"--rename", "-c", "A", "O", "N"}, RunAction::kCreate, "--rename"},
      {{"--compare", "-d", "D", "--include=*", "--json", "A"}, RunAction::kCompare, ""},
      {{"--compare", "--hash=md5", "A"}, RunAction::kCompare, "--hash"},
      {{"--rename", "--encoding=cp949", "A", "O", "N"}, RunAction::kRename, ""},
      {{"--compare", "--encoding=utf-8", "A"}, RunAction::kCompare, ""},
      {{"-l", "--hash=crc32", "A"}, RunAction::kList, ""},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.args);
    // The parse accepts these combinations, the refused ones included. The refusal is a separate
    // step, taken from the action's form once the whole line has been read.
    ASSERT_EQ(parsed.status, ParseStatus::kRun) << c.args[0];
    const RunAction action = decide_action(parsed.options);
    EXPECT_EQ(action, c.action) << c.args[0];
    char name[32] = "";
    // The text is taken by the returned length, so the check does not depend on a null after the
    // name. A length of 0 gives the "" that stands for nothing refused.
    const std::size_t length = option_outside(parsed.options, form_of(action), name, sizeof name);
    EXPECT_EQ(std::string(name, length), c.outside) << c.args[0];
    // The yes-or-no answer has to agree with the name found above for the same options and form.
    EXPECT_EQ(gives_option_outside(parsed.options, form_of(action)), !c.outside.empty())
        << c.args[0];
  }
  // The form alone decides this list; no command line is involved. -O and -j come before --delete
  // here, although the help has them after it, because the short names go first. -d is absent
  // because -c takes it. The list is 85 characters long, well within the buffer.
  char names[256] = "";
  const std::size_t length = options_outside(kCreateForm, names, sizeof names);
  EXPECT_EQ(std::string(names, length),
            "-l, -t, -u, -n, -O, -j, --delete, --rename, --compare, --include, --exclude or "
            "--hash");
}

// PAREX_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to the
// rest of the path at compile time.
constexpr const char* kManPage = PAREX_SOURCE_DIR "/doc/parex.1";

// The long names that the OPTIONS section of the man page at `path` gives an
// entry (a .TP whose heading names "\-\-NAME"), each with its heading.
std::vector<std::pair<std::string, std::string>> man_page_option_entries(const char* path) {
  // If the page cannot be opened, the loop reads nothing and the result is empty, which the caller
  // checks for.
  std::ifstream page(path);
  std::vector<std::pair<std::string, std::string>> entries;
  std::string line;
  bool in_options = false;
  // True when the line before was exactly ".TP", which makes the current line a heading.
  bool heading_next = false;
  while (std::getline(page, line)) {
    // Each section title decides afresh, so the title that follows OPTIONS ends the search.
    if (line.starts_with(".SH ")) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (heading_next) {
      // The literal stands for the four characters \-\- of the page's source, where each dash is
      // written with a backslash. The name therefore starts 4 characters further on. A heading
      // without them, of an option with no long name for example, gives no entry.
      const std::size_t at = line.find("\\-\\-");
      if (at != std::string::npos) {
        std::size_t end = at + 4;
        // Goes on over letters, digits and escaped dashes, and stops at whatever else follows the
        // name, such as "=" or a space.
        while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) ||
                                     line.compare(end, 2, "\\-") == 0)) {
          // An escaped dash takes two characters and has to be passed as a whole, or the loop
          // would stop at the bare dash.
          end += line[end] == '\\' ? 2 : 1;
        }
        std::string name;
        // Drops the backslashes: \-\-no\-clobber gives "no-clobber", the spelling the option table
        // uses.
        for (std::size_t k = at + 4; k < end; ++k) {
          if (line[k] != '\\') name += line[k];
        }
        entries.emplace_back(name, line);
      }
    }
    // Set after the heading has been looked at, so that it speaks of the next line. A heading
    // itself sets it back to false.
    heading_next = line == ".TP";
  }
  return entries;
}

// Each option's words have two homes that the table does not write: the
// man page's entry and the help line. Every row of the option table has
// both (its names and value in the entry's heading; its names and help text
// on one line of --help), and the man page's OPTIONS describe no option that
// the table does not have.
TEST(OptionTable, EveryOptionHasItsManPageEntryAndHelpLine) {
  const auto entries = man_page_option_entries(kManPage);
  // With no entries, the closing loop over the page would pass without having checked anything.
  ASSERT_FALSE(entries.empty()) << kManPage;
  const CapturedStream out;
  ASSERT_NE(out.stream, nullptr);
  write_help(out.stream);
  std::vector<std::string> help_lines;
  std::istringstream help(out.text());
  for (std::string line; std::getline(help, line);) help_lines.push_back(line);
  // Filled while the rows are checked against the page, then used for the opposite question,
  // whether the page describes an option the table lacks.
  std::set<std::string> table_names;
  for (std::size_t k = 0; k < option_count(); ++k) {
    const OptionSummary option = option_summary(k);
    const std::string long_name(option.long_name);
    table_names.insert(long_name);
    // Spelled as in the page's source, with an escaped dash. For a row without a short name it is
    // empty, and a search for an empty text succeeds, so that part of the condition drops out. The
    // same holds for a row without a value name.
    const std::string short_part =
        option.short_name == '\0' ? "" : std::string("\\-") + option.short_name;
    bool in_page = false;
    for (const auto& [name, heading] : entries) {
      in_page = in_page || (name == long_name && heading.find(short_part) != std::string::npos &&
                            heading.find(option.value_name) != std::string::npos);
    }
    EXPECT_TRUE(in_page) << "--" << long_name << " has no entry in " << kManPage;
    // The left part of the help line: "-l, --list" with a short name, and four spaces before the
    // dashes without one, which keeps the long names in one column.
    const std::string names =
        (option.short_name == '\0' ? std::string("   ")
                                   : std::string("-") + option.short_name + ",") +
        " --" + long_name;
    bool in_help = false;
    for (const std::string& line : help_lines) {
      // Compares the two ends of the line. The value's name and the padding between them are left
      // to the test of the whole help text.
      in_help = in_help || (line.starts_with("  " + names) && line.ends_with(option.help));
    }
    EXPECT_TRUE(in_help) << "--" << long_name << " has no line in --help";
  }
  // The other direction: an option that was removed from the table or renamed must not stay behind
  // in the man page.
  for (const auto& [name, heading] : entries) {
    EXPECT_TRUE(table_names.contains(name)) << heading << ": no option of the table";
  }
}

}  // namespace
}  // namespace parex

// End-to-end tests of picking entries and of the other forms of output:
// --include and --exclude, -O, --json, -q, and names decoded on a terminal
// that shows UTF-8.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "e2e_shell.h"

namespace {

using namespace parex::e2e;

// The names of a listing, in its order: each line's text before its
// " start=", without the padding.
std::vector<std::string> listed_names(const std::string& out) {
  std::vector<std::string> names;
  const std::string newline = text("\n");
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find(newline, at);
    const std::string line = out.substr(at, end - at);
    const std::string name = line.substr(0, line.find(" start="));
    names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    if (end == std::string::npos) break;
    at = end + newline.size();
  }
  return names;
}

const std::string kSo = "\x83\x5C";  // ソ, whose second byte is a backslash
const std::string kZe = "\x83\x5B";  // ゼ, whose second byte is '['

// Which entries a selection takes, listed and unpacked: every kind of
// pattern, a two-byte character as one character (its second byte neither
// a '[' nor a backslash to the matcher), letter case as the system's file
// names, and an include that matches nothing.
TEST_F(E2E, SelectionPicksTheEntries) {
  put("S.PAR", make_archive({{"A", ".TXT", "a"},
                             {"B", ".TXT", "b"},
                             {"C", ".BIN", "c"},
                             {kSo, ".TXT", "so"},
                             {kZe, ".TXT", "ze"},
                             {"x", ".txt", "x"},
                             {"[1]", ".DAT", "1"}}));
  const bool fold = windows_target();
  const std::string so = kSo + ".TXT", ze = kZe + ".TXT";
  using Names = std::vector<std::string>;
  struct Case {
    Args args;
    Names names;
    Names unmatched;  // includes reported as matching nothing
  };
  const Case cases[] = {
      {{"--include=*.TXT"},
       fold ? Names{"A.TXT", "B.TXT", so, ze, "x.txt"} : Names{"A.TXT", "B.TXT", so, ze}},
      {{"--exclude=*.TXT"}, fold ? Names{"C.BIN", "[1].DAT"} : Names{"C.BIN", "x.txt", "[1].DAT"}},
      {{"--include=*.TXT", "--exclude", "B*"},
       fold ? Names{"A.TXT", so, ze, "x.txt"} : Names{"A.TXT", so, ze}},
      {{"--include=[AC[]*"}, {"A.TXT", "C.BIN", "[1].DAT"}},
      {{"--include=[!A-Z]*", "--exclude=?.TXT"},
       fold ? Names{"[1].DAT"} : Names{"x.txt", "[1].DAT"}},
      {{"--include=?.TXT", "--exclude=[AB]*"}, fold ? Names{so, ze, "x.txt"} : Names{so, ze}},
      {{"--include=" + host_argument(kZe + "*")}, {ze}},
      {{"--include=" + host_argument(kSo + ".TXT")}, {so}},
      {{"--include=Z*", "--include=C.BIN", "--include=*.NO"}, {"C.BIN"}, {"Z*", "*.NO"}},
      {{"--include=X.TXT"}, fold ? Names{"x.txt"} : Names{}, fold ? Names{} : Names{"X.TXT"}},
      {{"--exclude=*"}, {}},
  };
  for (const Case& c : cases) {
    std::string err;
    for (const std::string& pattern : c.unmatched) {
      err += "parex: \"" + pattern + "\": no entry matches\n";
    }
    const int status = c.unmatched.empty() ? 0 : 1;
    const Outcome listed = run(with(with(c.args, "-l"), "S.PAR"));
    EXPECT_EQ(listed.status, status) << where(c.args);
    EXPECT_EQ(listed_names(listed.out), c.names) << where(c.args);
    EXPECT_EQ(listed.err, text(err)) << where(c.args);
  }

  // Under -U the decoded names are matched, by patterns in Unicode.
  const Outcome decoded = run({"-lU", "--include=\u30BD*", "--include=?.BIN", "S.PAR"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(listed_names(decoded.out), (Names{"C.BIN", "\u30BD.TXT"}));
  // Each pattern's classes are found in its Unicode form: read as code page
  // 932, the bytes of U+00C1 end in a lead byte that would take the ']'.
  const Outcome classes = run({"-lU", "--include=[!\u00C1]*", "--exclude=[!\u00C1].TXT", "S.PAR"});
  EXPECT_EQ(classes.status, 0);
  EXPECT_EQ(listed_names(classes.out),
            (fold ? Names{"C.BIN", "[1].DAT"} : Names{"C.BIN", "x.txt", "[1].DAT"}));

  // Only what is taken is unpacked, or checked.
  const Outcome unpacked = run({"--include=*.BIN", "--include=" + host_argument(so), "S.PAR"});
  EXPECT_EQ(unpacked.status, 0);
  EXPECT_EQ(listed_names(unpacked.out), (Names{"C.BIN", so}));
  EXPECT_EQ(get("C.BIN"), std::string("c").append(15, '\0'));  // the archive's padding
  EXPECT_EQ(get(so), "so" + std::string(14, '\0'));
  EXPECT_EQ(listing().size(), 3u);
  put("T.PAR", make_archive({{"A/B", "", "refused"}, {"GOOD", "", "g"}}));
  const Outcome tested = run({"-t", "--exclude=A?B", "T.PAR"});
  EXPECT_EQ(tested.status, 0);
  EXPECT_EQ(tested.err, text("parex: \"T.PAR\": 1 of 2 entries, no problems\n"));
  EXPECT_EQ(listed_names(tested.out), Names{"GOOD"});
}

// A walk cut short by a failure leaves its status, and says nothing of
// includes it never reached.
TEST_F(E2E, SelectionFailureKeepsItsStatus) {
  put("F.PAR", make_archive({{"A/B", "", "refused"}, {"LATER", "", "l"}}));
  const Outcome outcome = run({"--include=*", "--include=LATER", "F.PAR"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, text(kCannotOpen));
  const Outcome tested = run({"-t", "--include=NONE", "--include=*", "F.PAR"});
  EXPECT_EQ(tested.status, 3);
  EXPECT_EQ(tested.err, text("parex: \"A/B\": not a plain file name; unpacking would refuse it\n"
                             "parex: \"F.PAR\": 2 entries, 1 problem found\n"
                             "parex: \"NONE\": no entry matches\n"));
}

TEST_F(E2E, SelectionTooManyPatternsIsAMistake) {
  put("A.PAR", make_archive({{"A", "", "a"}}));
  Args args(257, "--exclude=A");
  args.push_back("A.PAR");
  const Outcome outcome = run(args);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.rfind(text("parex: option --exclude is given more than 256 times;"
                                   " at most 256 are taken\nUsage: "),
                              0),
            0u)
      << outcome.err;
  EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"});
}

// The selected entries' bytes, back to back in directory order, into a pipe
// and into a file: binary (no CR LF on Windows), 0xFF past the archive's
// end, nothing for a size of zero or below, no listing, nothing created.
TEST_F(E2E, ToStdoutWritesTheStoredBytes) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  binary += "\r\n\n\x1A\r";
  // PAST runs from 0x1130 to 0x1200, past the archive's end at 0x1133; END
  // starts past it and has a size below zero, EMPTY one of zero.
  std::string block = make_record("README", ".TXT", 0x100) + make_record("BIN", "", 0x102) +
                      make_record("EMPTY", "", 0x113) + make_record("PAST", "", 0x113) +
                      make_record("END", "", 0x120);
  block.resize(0x1000, '\0');
  std::string archive = block + "Read me first.\nSecond line.\n";
  archive.resize(0x1020, '\n');
  archive += binary;
  archive.resize(0x1130, '\0');
  archive += "end";
  put("A.PAR", archive);
  const std::string readme = archive.substr(0x1000, 0x20);
  const std::string bin = archive.substr(0x1020, 0x110);
  const std::string past = "end" + std::string(0xD0 - 3, '\xFF');
  const fs::path folder = fs::path(path("A.PAR")).parent_path();

  const Outcome one = run_into_pipe(folder, {"-O", "--include=README.TXT", "A.PAR"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, readme);
  EXPECT_EQ(one.err, "");
  const Outcome all = run_into_pipe(folder, {"--to-stdout", "A.PAR"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, readme + bin + past);
  EXPECT_EQ(all.err, "");

  const Outcome to_file = run({"-O", "-d", "OUT", "--include=P*", "--include=B*", "A.PAR"});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.err, "");
  EXPECT_EQ(to_file.out, bin + past);
  EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"});

  // -l and -t list, and write no data.
  const Outcome listed = run({"-lO", "--include=BIN", "A.PAR"});
  EXPECT_EQ(listed.out, text("BIN            start=    1020 size=     110\n"));
  const Outcome tested = run({"-tO", "--include=BIN", "A.PAR"});
  EXPECT_EQ(tested.out, text("BIN            start=    1020 size=     110\n"));
}

// Standard output is the output file here: a failed write is reported and
// ends the run with status 2.
TEST_F(E2E, ToStdoutFailedWriteEndsTheRun) {
  put("A.PAR", make_archive({{"ONE", "", std::string(100000, 'x')}, {"TWO", "", "y"}}));
  const Outcome outcome = run({"-O", "A.PAR"}, {.closed_output = true});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, text(kWriteFailed));
  EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"});
}

// The JSON listing as a real parser reads it: a worked archive under -t,
// then names with every control byte and bytes that are no code page 932.
TEST_F(E2E, JsonListingParses) {
  // PAST runs 184 bytes past the archive's end; Z starts past it.
  std::string block = make_record("A", ".TXT", 0x100) + make_record(kSo, ".TXT", 0x101) +
                      make_record("A/B", "", 0x102) + make_record("A", ".TXT", 0x103) +
                      make_record("PAST", "\"\\", 0x104) + make_record("Z", "", 0x110);
  block.resize(0x1000, '\0');
  put("W.PAR", block + std::string(0x48, 'w'));
  const std::string refused = "\"not a plain file name; unpacking would refuse it\"";
  const std::string past_head =
      "{\"name\": \"PAST\\\"\\\\\", \"name_bytes\": \"50415354225c\", \"start\": 4160, "
      "\"size\": 192, \"past_end\": 184";
  const Outcome tested = run({"-t", "--json", "W.PAR"});
  EXPECT_EQ(tested.status, 3);
  // The findings are the objects' problems; the verdict is a line all the same.
  EXPECT_EQ(tested.err, text("parex: \"W.PAR\": 6 entries, 5 problems found\n"));
  EXPECT_EQ(parsed_by_python(tested.out),
            "{\"name\": \"A.TXT\", \"name_bytes\": \"412e545854\", \"start\": 4096, "
            "\"size\": 16, \"past_end\": 0, \"problems\": []}\n"
            "{\"name\": \"\\u30bd.TXT\", \"name_bytes\": \"835c2e545854\", \"start\": 4112, "
            "\"size\": 16, \"past_end\": 0, \"problems\": []}\n"
            "{\"name\": \"A/B\", \"name_bytes\": \"412f42\", \"start\": 4128, "
            "\"size\": 16, \"past_end\": 0, \"problems\": [" +
                refused +
                "]}\n"
                "{\"name\": \"A.TXT\", \"name_bytes\": \"412e545854\", \"start\": 4144, "
                "\"size\": 16, \"past_end\": 0, \"problems\": "
                "[\"repeats an earlier name; unpacking would replace its file\"]}\n" +
                past_head + ", \"problems\": [" + refused +
                ", \"184 of its 192 bytes lie past the end of the archive;"
                " unpacking would write them as 0xFF\"]}\n"
                "{\"name\": \"Z\", \"name_bytes\": \"5a\", \"start\": 4352, "
                "\"size\": -184, \"past_end\": 0, \"problems\": "
                "[\"its size reads as negative; unpacking would create it empty\"]}\n");
  // With -l and with unpacking, and no "problems" without -t.
  for (const Args& args :
       {Args{"-l", "--json", "--include=P*", "W.PAR"}, Args{"--json", "--include=Z", "W.PAR"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << where(args);
    const bool past = args[0] == "-l";
    EXPECT_EQ(parsed_by_python(outcome.out),
              past ? past_head + "}\n"
                   : "{\"name\": \"Z\", \"name_bytes\": \"5a\", \"start\": 4352, "
                     "\"size\": -184, \"past_end\": 0}\n")
        << where(args);
  }
  EXPECT_EQ(get("Z"), "");

  // Every control byte 0x01 to 0x1F and 0x7F, eight to a name field, and
  // bytes that begin no character: alone, and a lead byte at the end.
  std::vector<std::string> fields;
  std::string controls;
  for (int b = 1; b < 0x20; ++b) controls += static_cast<char>(b);
  controls += '\x7F';
  for (std::size_t at = 0; at < controls.size(); at += 8) fields.push_back(controls.substr(at, 8));
  fields.push_back("\x80\xA0\xFD\xFE\xFF\x81");
  std::string names_block;
  for (const std::string& field : fields) names_block += make_record(field, "", 0x100);
  names_block.resize(0x1000, '\0');
  put("C.PAR", names_block + "c");
  const Outcome odd = run({"--json", "-l", "C.PAR"});
  EXPECT_EQ(odd.status, 0);
  std::string expected;
  for (const std::string& field : fields) {
    std::ostringstream line;
    line << "{\"name\": \"";
    std::ostringstream hex;
    for (const char c : field) {
      const auto byte = static_cast<unsigned char>(c);
      const std::string shorts = "\b\t\n\f\r";
      if (shorts.find(c) != std::string::npos) {
        line << '\\' << "btnfr"[shorts.find(c)];  // Python's short escapes
      } else if (byte < 0x80) {
        line << "\\u" << std::hex << std::setw(4) << std::setfill('0') << int{byte};
      } else {
        line << "\\ufffd";
      }
      hex << std::hex << std::setw(2) << std::setfill('0') << int{byte};
    }
    // Only the archive's last entry runs to its end: the others are empty.
    const bool last = field == fields.back();
    line << "\", \"name_bytes\": \"" << hex.str()
         << "\", \"start\": 4096, \"size\": " << (last ? 1 : 0) << ", \"past_end\": 0}\n";
    expected += line.str();
  }
  EXPECT_EQ(parsed_by_python(odd.out), expected);
}

// -q writes no listing; what it unpacks, its messages and statuses stay.
TEST_F(E2E, QuietWritesNoListing) {
  put("Q.PAR", make_archive({{"ONE", "", "1"}, {"A/B", "", "refused"}}));
  const Outcome unpacked = run({"-q", "--include=ONE", "Q.PAR"});
  EXPECT_EQ(unpacked.status, 0);
  EXPECT_EQ(unpacked.out, "");
  EXPECT_EQ(unpacked.err, "");
  std::string one(16, '\0');  // the entry's 16 bytes: "1", then the padding
  one[0] = '1';
  EXPECT_EQ(get("ONE"), one);
  const Outcome refused = run({"--quiet", "Q.PAR"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, text(kCannotOpen));
  for (const Args& args : {Args{"-qt", "Q.PAR"}, Args{"-qt", "--json", "Q.PAR"}}) {
    const Outcome tested = run(args);
    EXPECT_EQ(tested.status, 3) << where(args);
    EXPECT_EQ(tested.out, "") << where(args);
    EXPECT_EQ(tested.err,
              text("parex: \"A/B\": not a plain file name; unpacking would refuse it\n"))
        << where(args);
  }
  const Outcome unmatched = run({"-ql", "--include=NONE", "Q.PAR"});
  EXPECT_EQ(unmatched.status, 1);
  EXPECT_EQ(unmatched.err, text("parex: \"NONE\": no entry matches\n"));
}

// On a terminal that shows UTF-8 the names show decoded from code page 932,
// padded by their bytes, control bytes still masked; on one of another
// character set than UTF-8 or code page 932 each byte outside printable
// ASCII shows as '?'; elsewhere their bytes.
TEST_F(E2E, TerminalShowsDecodedNames) {
  put("J.PAR",
      make_archive({{kSo + "\x83\x74", ".TXT", std::string(16, 'j')}, {"\x1B[2J", "", "e"}}));
  // The names take 8 and 4 columns, on a terminal as in their bytes.
  const std::string first = std::string(6, ' ') + " start=    1000 size=      10\n";
  const std::string second = std::string(10, ' ') + " start=    1010 size=       1\n";
  const std::string decoded = "\u30BD\u30D5.TXT" + first + "?[2J" + second;
  const std::string masked =
      printable_ascii_only(kSo + "\x83\x74.TXT" + first + "\x1B[2J" + second);
  const Outcome utf8 = run({"-l", "J.PAR"}, {.terminal = true, .locale = "C.UTF-8"});
  EXPECT_EQ(utf8.status, 0);
  const Outcome plain = run({"-l", "J.PAR"}, {.terminal = true, .locale = "C"});
  EXPECT_EQ(plain.status, 0);
  // Under Wine the console of either locale has code page 437, which gets
  // the decoded names through its Unicode output; the console host draws
  // them in the host's locale, under C each character it cannot show as
  // one '?'.
  EXPECT_EQ(on_screen(utf8.out), on_screen(text(decoded))) << utf8.out;
  const std::string drawn_in_c = "??.TXT" + first + "?[2J" + second;
  EXPECT_EQ(on_screen(plain.out), on_screen(text(windows_target() ? drawn_in_c : masked)))
      << plain.out;
  // A file or a pipe gets the bytes, whatever the locale.
  const Outcome to_file = run({"-l", "J.PAR"}, {.locale = "C.UTF-8"});
  EXPECT_EQ(to_file.out, text(kSo + "\x83\x74.TXT" + first + "\x1B[2J" + second));
}

// Messages on a terminal that shows UTF-8: the Japanese ones and the names
// in English lines decoded. Standard error reaches the terminal through a
// shell, so a native build only.
TEST_F(E2E, TerminalShowsDecodedMessages) {
  if (!exact_program_name()) GTEST_SKIP() << "needs the program run through a shell";
  put("M.PAR", make_archive({{kSo + "/", "", "m"}}));
  const Args args = {"-c", "\"$0\" -t M.PAR 2>&1; \"$0\" NONE.PAR 2>&1",
                     fs::absolute(settings().command).string()};
  const std::string tail = std::string(11, ' ') + " start=    1000 size=       1\n";
  const std::string line =
      "\": not a plain file name; unpacking would refuse it\n"
      "parex: \"M.PAR\": 1 entry, 1 problem found\n";
  const Outcome utf8 = run(args, {.terminal = true, .command = "/bin/sh", .locale = "C.UTF-8"});
  const std::string missing = "parex: \"NONE.PAR\": cannot be opened: No such file or directory\n";
  EXPECT_EQ(utf8.out, "\u30BD/" + tail + "parex: \"\u30BD/" + line + kCannotOpenUtf8 + missing);
  // A terminal of another character set gets printable ASCII only.
  const Outcome plain = run(args, {.terminal = true, .command = "/bin/sh", .locale = "C"});
  EXPECT_EQ(plain.out, printable_ascii_only(kSo + "/" + tail + "parex: \"" + kSo + "/" + line +
                                            kCannotOpen + missing));
}

}  // namespace

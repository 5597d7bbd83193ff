// End-to-end tests of a run over several archives: each worked in turn
// with the same options, the headings, the first failure that ends the run,
// standard output that is one of them, --test over all of them, -O and
// --json over several, and an include matched in any of them.
#include <algorithm>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "e2e_shell.h"

namespace {

using namespace parex::e2e;

// Two archives, as dropped onto the program at once: both hold BOTH.
std::string first_archive() {
  return make_archive({{"ONE", "", std::string(16, '1')}, {"BOTH", "", std::string(16, 'a')}});
}
std::string second_archive() {
  return make_archive({{"BOTH", "", std::string(16, 'b')}, {"THREE", "", "3"}});
}
std::string first_lines() {
  return listing_line("ONE", 0x1000, 0x10) + listing_line("BOTH", 0x1010, 0x10);
}
std::string second_lines() {
  return listing_line("BOTH", 0x1000, 0x10) + listing_line("THREE", 0x1010, 1);
}

// Each archive in the order given, with the same options, into the same
// folder: a later archive's file replaces an earlier one's of its name, as
// a later entry's does. Each listing is headed by its archive's name; with
// one archive there is no heading.
TEST_F(E2E, SeveralArchivesAreWorkedInTurn) {
  const std::string both =
      text("==> A.PAR <==\n" + first_lines() + "==> B.PAR <==\n" + second_lines());
  using Files = std::map<std::string, std::string>;
  const Files unpacked = {
      {"ONE", std::string(16, '1')}, {"BOTH", std::string(16, 'b')}, {"THREE", "3"}};
  struct Case {
    Args args;
    std::string out;
    std::string err;
    std::string folder;  // where the entries' files land; "": the work folder
    Files files;
  };
  const Case cases[] = {
      {{"A.PAR", "B.PAR"}, both, "", "", unpacked},
      {{"-d", "OUT", "A.PAR", "B.PAR"}, both, "", "OUT", unpacked},
      {{"A.PAR", "-d", "OUT", "B.PAR"}, both, "", "OUT", unpacked},
      {{"-n", "A.PAR", "B.PAR"},
       both,
       "parex: \"BOTH\": exists; not replaced\n",
       "",
       {{"ONE", std::string(16, '1')}, {"BOTH", std::string(16, 'a')}, {"THREE", "3"}}},
      {{"A.PAR", "B.PAR", "-l"}, both, "", "", {}},
      {{"-q", "A.PAR", "B.PAR"}, "", "", "", unpacked},
      {{"A.PAR"},
       text(first_lines()),
       "",
       "",
       {{"ONE", std::string(16, '1')}, {"BOTH", std::string(16, 'a')}}},
      // Each include is matched in one archive of the two: no line says it
      // matched nothing.
      {{"--include=THREE", "--include=ONE", "A.PAR", "B.PAR"},
       text("==> A.PAR <==\n" + listing_line("ONE", 0x1000, 0x10) + "==> B.PAR <==\n" +
            listing_line("THREE", 0x1010, 1)),
       "",
       "",
       {{"ONE", std::string(16, '1')}, {"THREE", "3"}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", first_archive());
    put("B.PAR", second_archive());
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 0) << where(c.args);
    EXPECT_EQ(outcome.out, c.out) << where(c.args);
    EXPECT_EQ(outcome.err, text(c.err)) << where(c.args);
    Files files = c.files;
    if (c.folder.empty()) {
      files["A.PAR"] = first_archive();
      files["B.PAR"] = second_archive();
      expect_files(work_, files);
    } else {
      EXPECT_EQ(listing(), (std::vector<std::string>{"A.PAR", "B.PAR", c.folder})) << where(c.args);
      expect_files(work_ / c.folder, files);
    }
  }
}

// A failure ends the run at once, as it ends an archive's walk: no later
// archive is opened, and the last heading names the archive that failed.
TEST_F(E2E, SeveralArchivesStopAtTheFirstFailure) {
  const std::string refused = make_archive({{"FIRST", "", std::string(16, 'f')}, {"..", "", "up"}});
  const std::string notes =
      "These are my notes.\nNothing here is an archive: the first bytes\n"
      "read as a directory of records all the same.\n";
  using Files = std::map<std::string, std::string>;
  struct Case {
    Args args;
    std::string out;
    Files files;  // the entries' files in the work folder afterwards
    std::string a_par = first_archive();
  };
  const Case cases[] = {
      {{"MISSING.PAR", "B.PAR"}, "==> MISSING.PAR <==\n", {}},
      {{"A.PAR", "MISSING.PAR", "B.PAR"},
       "==> A.PAR <==\n" + first_lines() + "==> MISSING.PAR <==\n",
       {{"ONE", std::string(16, '1')}, {"BOTH", std::string(16, 'a')}}},
      {{"R.PAR", "B.PAR"},
       "==> R.PAR <==\n" + listing_line("FIRST", 0x1000, 0x10) + listing_line("..", 0x1010, 2),
       {{"FIRST", std::string(16, 'f')}}},
      {{"-d", "OUT", "NOTES.TXT", "B.PAR"}, "==> NOTES.TXT <==\n", {}},
      // The last archive missing: the ones before it are worked to their end.
      {{"A.PAR", "missing.par"},
       "==> A.PAR <==\n"
       "ONE            start=    1000 size=       1\n"
       "==> missing.par <==\n",
       {{"ONE", "1"}},
       make_archive({{"ONE", "", "1"}})},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("B.PAR", second_archive());
    put("A.PAR", c.a_par);
    put("R.PAR", refused);
    put("NOTES.TXT", notes);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1) << where(c.args);
    EXPECT_EQ(outcome.out, text(c.out)) << where(c.args);
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << where(c.args);
    Files files = c.files;
    files["A.PAR"] = c.a_par;
    files["B.PAR"] = second_archive();
    files["R.PAR"] = refused;
    files["NOTES.TXT"] = notes;
    expect_files(work_, files);
  }
  // A write that fails (status 2) ends the run too: one message, for the
  // first archive's data only.
  ASSERT_TRUE(fresh_scratch());
  put("BIG.PAR", make_archive({{"BIG", "", std::string(100000, 'x')}}));
  put("B.PAR", second_archive());
  const Outcome failed = run({"-O", "BIG.PAR", "B.PAR"}, {.closed_output = true});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.err, text(kWriteFailed));
}

// Standard output that is a later archive is refused before the first
// archive is listed or unpacked: the first one's listing or bytes would land
// in the later one. Wine tells no volume of a standard output handle, so
// there the refusal cannot be shown.
TEST_F(E2E, StandardOutputThatIsALaterArchiveIsRefusedFirst) {
  if (windows_target()) GTEST_SKIP() << "Wine tells no volume of a standard output handle";
  const std::string refused =
      "parex: \"B.PAR\": standard output is this archive; nothing is written\n";
  for (const Redirect how : {Redirect::kAppend, Redirect::kReadWrite}) {
    for (const Args& args : {Args{}, Args{"-O"}, Args{"-l"}, Args{"--json", "-t"}}) {
      SCOPED_TRACE(where(args) + (how == Redirect::kAppend ? " >>" : " 1<>"));
      ASSERT_TRUE(fresh_scratch());
      put("A.PAR", first_archive());
      put("B.PAR", second_archive());
      const Outcome outcome =
          run(with(with(args, "A.PAR"), "B.PAR"), {.output_into = OutputInto{"B.PAR", how}});
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, text(refused));
      expect_files(work_, {{"A.PAR", first_archive()}, {"B.PAR", second_archive()}});
    }
  }
}

// What --test finds does not end the run: every archive is checked, each
// on its own (BOTH is in both, and no repeat), and the status is 3 if any
// archive had a finding. A failure after it still ends the run with its
// own status.
TEST_F(E2E, SeveralArchivesAreAllTested) {
  put("A.PAR", first_archive());
  put("B.PAR", second_archive());
  put("T.PAR", make_archive({{"A", "/B", std::string(16, 't')}, {"GOOD", "", "g"}}));
  const std::string tested_lines =
      "==> T.PAR <==\n" + listing_line("A/B", 0x1000, 0x10) + listing_line("GOOD", 0x1010, 1);
  // Each archive's findings end with its own verdict.
  const std::string finding =
      "parex: \"A/B\": not a plain file name; unpacking would refuse it\n"
      "parex: \"T.PAR\": 2 entries, 1 problem found\n";
  const std::string clean_b = "parex: \"B.PAR\": 2 entries, no problems\n";

  const Outcome found = run({"-t", "T.PAR", "B.PAR"});
  EXPECT_EQ(found.status, 3);
  EXPECT_EQ(found.out, text(tested_lines + "==> B.PAR <==\n" + second_lines()));
  EXPECT_EQ(found.err, text(finding + clean_b));

  const Outcome clean = run({"A.PAR", "-t", "B.PAR"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out,
            text("==> A.PAR <==\n" + first_lines() + "==> B.PAR <==\n" + second_lines()));
  EXPECT_EQ(clean.err, text("parex: \"A.PAR\": 2 entries, no problems\n" + clean_b));

  // An archive that cannot be opened gets no verdict: nothing was checked.
  const Outcome then_missing = run({"-t", "T.PAR", "MISSING.PAR", "B.PAR"});
  EXPECT_EQ(then_missing.status, 1);
  EXPECT_EQ(then_missing.out, text(tested_lines + "==> MISSING.PAR <==\n"));
  EXPECT_EQ(then_missing.err, text(finding) + text(kCannotOpen));
  EXPECT_EQ(listing(), (std::vector<std::string>{"A.PAR", "B.PAR", "T.PAR"}));
}

// The heading shows an archive's path as the command line gives it: its
// exact bytes on a file or a pipe; on a terminal its control bytes masked,
// as the names of a listing are.
TEST_F(E2E, ArchiveHeadingIsMaskedOnATerminalOnly) {
  put("A.PAR", first_archive());
  const std::string odd = "\x1B[2J\x07.PAR";  // never opens: the heading comes first
  const Args args = {"A.PAR", odd};
  const Outcome to_terminal = run(args, {.terminal = true});
  EXPECT_EQ(to_terminal.status, 1);
  EXPECT_EQ(on_screen(to_terminal.out),
            on_screen(text("==> A.PAR <==\n" + first_lines() + "==> ?[2J?.PAR <==\n")))
      << to_terminal.out;
  EXPECT_EQ(to_terminal.out.find('\x07'), std::string::npos) << to_terminal.out;
  const Outcome to_file = run(args);
  EXPECT_EQ(to_file.status, 1);
  EXPECT_EQ(to_file.out, text("==> A.PAR <==\n" + first_lines() + "==> " + odd + " <==\n"));
}

// Over several archives, -O writes their entries' bytes one archive after
// the other with nothing between, and JSON objects begin with the archive
// each entry is in (a single archive's objects have no such key).
TEST_F(E2E, OutputOfSeveralArchives) {
  put("A.PAR", first_archive());
  ASSERT_TRUE(fs::create_directory(path("SUB")));
  put("SUB/B.PAR", second_archive());
  const fs::path folder = fs::path(path("A.PAR")).parent_path();
  const Outcome bytes = run_into_pipe(folder, {"-O", "A.PAR", "SUB/B.PAR"});
  EXPECT_EQ(bytes.status, 0);
  EXPECT_EQ(bytes.out, std::string(16, '1') + std::string(16, 'a') + std::string(16, 'b') + "3");
  EXPECT_EQ(bytes.err, "");
  const Outcome picked = run_into_pipe(folder, {"SUB/B.PAR", "--include=BOTH", "A.PAR", "-O"});
  EXPECT_EQ(picked.out, std::string(16, 'b') + std::string(16, 'a'));

  // Each object of one archive's own listing, the archive named first.
  const auto named = [&](const std::string& archive) {
    const std::string single = run({"-l", "--json", archive}).out;
    EXPECT_EQ(single.find("\"archive\""), std::string::npos) << single;
    std::string objects;
    for (std::size_t at = 0; at < single.size();) {
      const std::size_t end = single.find('\n', at) + 1;
      objects += "{\"archive\": \"" + archive + "\", " + single.substr(at + 1, end - at - 1);
      at = end;
    }
    return objects;
  };
  const std::string expected = named("A.PAR") + named("SUB/B.PAR");
  for (const Args& args : {Args{"--json", "-l", "A.PAR", "SUB/B.PAR"},
                           Args{"A.PAR", "SUB/B.PAR", "--json", "-d", "OUT"}}) {
    const Outcome json = run(args);
    EXPECT_EQ(json.status, 0) << where(args);
    EXPECT_EQ(json.out, expected) << where(args);
    EXPECT_EQ(parsed_by_python(json.out).rfind("{\"archive\": \"A.PAR\", \"name\": \"ONE\"", 0),
              0u);
  }
  expect_files(work_ / "OUT",
               {{"ONE", std::string(16, '1')}, {"BOTH", std::string(16, 'b')}, {"THREE", "3"}});
  const Outcome tested = run({"-t", "--json", "A.PAR", "SUB/B.PAR"});
  EXPECT_EQ(tested.status, 0);
  EXPECT_EQ(parsed_by_python(tested.out)
                .rfind("{\"archive\": \"A.PAR\", \"name\": \"ONE\", \"name_bytes\": \"4f4e45\", "
                       "\"start\": 4096, \"size\": 16, \"past_end\": 0, \"problems\": []}\n",
                       0),
            0u)
      << tested.out;
}

// An include is unmatched only when no entry of any archive matched it:
// said once, after the last archive, and only then with status 1.
TEST_F(E2E, IncludeMatchedInAnyArchive) {
  put("A.PAR", first_archive());
  put("B.PAR", second_archive());
  // One matched in either archive is matched: SeveralArchivesAreWorkedInTurn.
  const Outcome unmatched = run({"-l", "--include=NONE", "--include=THREE", "A.PAR", "B.PAR"});
  EXPECT_EQ(unmatched.status, 1);
  EXPECT_EQ(unmatched.out,
            text("==> A.PAR <==\n==> B.PAR <==\n" + listing_line("THREE", 0x1010, 1)));
  EXPECT_EQ(unmatched.err, text("parex: \"NONE\": no entry matches\n"));
}

}  // namespace

// End-to-end tests of the plain command line: run the built program in a
// fresh temporary directory on archives written by the builder and compare
// every byte it leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iomanip>
#include <sstream>

#include "e2e_harness.h"

namespace {

using namespace parex::e2e;

// The worked example: two entries of 0x800 bytes right after the block.
std::string worked_example() {
  std::string alpha(0x800, 'a');
  std::string beta(0x800, 'b');
  alpha[0] = '\0';
  beta[0x7FF] = '\xFF';
  return make_archive({{"ALPHA", ".TXT", alpha}, {"BETA", ".BIN", beta}});
}

TEST_F(E2E, ListsAndExtractsEveryEntry) {
  const std::string archive = worked_example();
  ASSERT_EQ(archive.size(), 0x2000u);
  put("ARCHIVE.PAR", archive);
  const Outcome outcome = run({"ARCHIVE.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, text("ALPHA.TXT      start=    1000 size=     800\n"
                              "BETA.BIN       start=    1800 size=     800\n"));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(get("ALPHA.TXT"), archive.substr(0x1000, 0x800));
  EXPECT_EQ(get("BETA.BIN"), archive.substr(0x1800, 0x800));
  EXPECT_EQ(get("ARCHIVE.PAR"), archive);
  EXPECT_EQ(listing(), (std::vector<std::string>{"ALPHA.TXT", "ARCHIVE.PAR", "BETA.BIN"}));
}

TEST_F(E2E, UsageLineNamesTheProgramAsInvoked) {
  const Outcome outcome = run({}, {.program_name = "my-parex"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  if (exact_program_name()) {
    EXPECT_EQ(outcome.err, text("Usage: my-parex file \n"));
  } else {
    EXPECT_EQ(outcome.err.rfind("Usage: ", 0), 0u) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(text(" file \n"))) << outcome.err;
  }
}

// What follows the archive is the rest of the command line: a mistake
// there is found before anything is opened (and another path is another
// archive, worked after the first: several_archives_e2e_test.cc).
TEST_F(E2E, ArgumentsAfterTheArchiveAreRead) {
  put("A.PAR", make_archive({{"ONE", "", "1"}}));
  const Outcome mistake = run({"A.PAR", "missing.par", "-x"}, {.program_name = "parex"});
  EXPECT_EQ(mistake.status, 1);
  EXPECT_EQ(mistake.out, "");
  EXPECT_EQ(mistake.err.rfind(text("parex: unknown option -x\nUsage: "), 0), 0u) << mistake.err;
  EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"});
}

TEST_F(E2E, ArchiveThatCannotBeOpened) {
  struct Case {
    std::string name;
    void (*prepare)(const fs::path& work);  // makes what `name` names
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"MISSING", [](const fs::path&) {}, {}},
      {"DIR", [](const fs::path& work) { fs::create_directory(work / "DIR"); }, {"DIR"}},
      {"FIFO",
       [](const fs::path& work) { ASSERT_EQ(::mkfifo((work / "FIFO").c_str(), 0600), 0); },
       {"FIFO"}},
      {"LOCKED",
       [](const fs::path& work) {
         ASSERT_TRUE(write_file((work / "LOCKED").string(), worked_example()));
         fs::permissions(work / "LOCKED", fs::perms::none);
       },
       {"LOCKED"}},
  };
  const bool root_reads_anyway = ::geteuid() == 0;
  for (const Case& c : cases) {
    if (c.name == "LOCKED" && root_reads_anyway) continue;  // root can read it anyway
    ASSERT_TRUE(fresh_scratch());
    c.prepare(work_);
    const Outcome outcome = run({c.name});
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << c.name;
    EXPECT_EQ(listing(), c.left) << c.name;
  }
}

TEST_F(E2E, EmptyDirectories) {
  const std::string no_records(0x1000, '\0');
  const std::string zero_bound = make_record("ALPHA", ".TXT", 0) + std::string(0x1000, '\0');
  for (const std::string& archive : {no_records, zero_bound, ""s}) {
    ASSERT_TRUE(fresh_scratch());
    put("EMPTY.PAR", archive);
    const Outcome outcome = run({"EMPTY.PAR"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(listing(), std::vector<std::string>{"EMPTY.PAR"});
  }
}

TEST_F(E2E, SizesThatDoNotFitTheArchive) {
  // NEG: its successor starts below it. ZERO: its successor starts where it
  // does. ZERO2: runs 0xFE0 bytes past the archive's end. AWAY: starts past
  // the end. LATE: ends before it starts. PAST: the last, to the end.
  std::string block = make_record("NEG", "", 0x101) + make_record("ZERO", "", 0x100) +
                      make_record("ZERO2", "", 0x100) + make_record("AWAY", "", 0x200) +
                      make_record("LATE", "", 0x210) + make_record("PAST", "", 0x100);
  block.resize(0x1000, '\0');
  const std::string data = "0123456789abcdef0123456789abcdef";
  const std::string archive = block + data;
  put("ODD.PAR", archive);
  put("ZERO", "an existing file is cut to nothing");
  // More bytes past the end than the archive holds: unpacked only by force.
  const Outcome outcome = run({"--force", "ODD.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, text("NEG            start=    1010 size=fffffff0\n"
                              "ZERO           start=    1000 size=       0\n"
                              "ZERO2          start=    1000 size=    1000\n"
                              "AWAY           start=    2000 size=     100\n"
                              "LATE           start=    2100 size=ffffef00\n"
                              "PAST           start=    1000 size=      20\n"));
  EXPECT_EQ(get("NEG"), "");
  EXPECT_EQ(get("ZERO"), "");
  EXPECT_EQ(get("ZERO2"), data + std::string(0x1000 - data.size(), '\xFF'));
  EXPECT_EQ(get("AWAY"), std::string(0x100, '\xFF'));
  EXPECT_EQ(get("LATE"), "");
  EXPECT_EQ(get("PAST"), data);
  EXPECT_EQ(get("ODD.PAR"), archive);
}

// Starts at 2 GiB and above need positions wider than 32 signed bits. The
// archives are sparse: only the directory and the entry's data take room.
TEST_F(E2E, EntriesFarIntoALargeArchive) {
  for (const std::uint32_t start : {0x80000000u, 0xFFFFFF00u}) {
    ASSERT_TRUE(fresh_scratch());
    std::string block = make_record("FAR", ".BIN", start / 16);
    block.resize(0x1000, '\0');
    std::string data(32, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(0xA0 + i);
    const int fd = ::open(path("BIG.PAR").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool written =
        ::pwrite(fd, block.data(), block.size(), 0) == static_cast<ssize_t>(block.size()) &&
        ::pwrite(fd, data.data(), data.size(), start) == static_cast<ssize_t>(data.size());
    ::close(fd);
    ASSERT_TRUE(written);
    std::ostringstream line;
    line << "FAR.BIN        start=" << std::hex << start << " size=      20\n";
    const Outcome outcome = run({"BIG.PAR"});
    EXPECT_EQ(outcome.status, 0) << start;
    EXPECT_EQ(outcome.out, text(line.str())) << start;
    EXPECT_EQ(outcome.err, "") << start;
    EXPECT_EQ(get("FAR.BIN"), data) << start;
  }
}

TEST_F(E2E, LaterEntryReplacesEarlierAndExistingFiles) {
  const std::string archive =
      make_archive({{"SAME", ".TXT", std::string(32, 'x')}, {"SAME", ".TXT", "second"}});
  put("DUP.PAR", archive);
  put("SAME.TXT", std::string(100000, 'o'));
  const Outcome outcome = run({"DUP.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(get("SAME.TXT"), "second");
}

TEST_F(E2E, ShiftJisNameWithBackslashByteIsCreated) {
  const std::string name = "\x83\x5C.TXT";
  put("SJIS.PAR", make_archive({{"\x83\x5C", ".TXT", "so"}}));
  const Outcome outcome = run({"SJIS.PAR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, text(name + "         start=    1000 size=       2\n"));
  EXPECT_EQ(get(name), "so");
}

// The second entry of each archive is refused: its listing line is printed,
// the first entry's file stays, the third is never looked at. The cases are
// names that would reach past the work folder or something in it other than
// a new file; which bytes make a plain file name is proven at unit level
// (IsPlainFileName, IsReservedWindowsName).
TEST_F(E2E, RefusedNamesEndTheRun) {
  struct Case {
    std::string name_field, extension_field, listed;
  };
  const Case cases[] = {
      {" ", " ", ""},         {".", "", "."},
      {"..", "", ".."},       {"..", "/X", "../X"},
      {"A", "/B", "A/B"},     {"C:", "X", "C:X"},
      {"..\\X", "", "..\\X"}, {"ADIR", "", "ADIR"},
      {"AFIFO", "", "AFIFO"}, {"LINKDIR", "", "LINKDIR"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    fs::create_directory(work_ / "ADIR");
    ASSERT_EQ(::mkfifo(path("AFIFO").c_str(), 0600), 0);
    fs::create_directory(root_ / "target");
    fs::create_directory_symlink(root_ / "target", work_ / "LINKDIR");
    const std::string archive = make_archive({{"FIRST", "", std::string(16, 'f')},
                                              {c.name_field, c.extension_field, "refused"},
                                              {"THIRD", "", "never"}});
    put("REFUSE.PAR", archive);
    const auto before = listing();
    const Outcome outcome = run({"REFUSE.PAR"});
    std::string second_line = c.listed;
    second_line.resize(14, ' ');
    EXPECT_EQ(outcome.status, 1) << c.listed;
    EXPECT_EQ(outcome.out, text("FIRST          start=    1000 size=      10\n" + second_line +
                                " start=    1010 size=      10\n"))
        << c.listed;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << c.listed;
    EXPECT_EQ(get("FIRST"), std::string(16, 'f'));
    EXPECT_EQ(get("REFUSE.PAR"), archive);
    fs::remove(work_ / "FIRST");
    EXPECT_EQ(listing(), before) << c.listed;
    EXPECT_TRUE(fs::is_empty(root_ / "target")) << c.listed;
    // Nothing escaped the work folder.
    EXPECT_EQ(names_in(root_), (std::vector<std::string>{"stderr", "stdout", "target", "work"}))
        << c.listed;
  }
}

// Names that lead to something other than a regular file, open on the other
// side: a FIFO with a reader and a link to a device. Neither may receive a
// byte, and the run ends as for a file that cannot be created.
TEST_F(E2E, OutputsThatAreNoRegularFileAreNeverWritten) {
  for (const std::string name : {"READFIFO", "DEVLINK"}) {
    ASSERT_TRUE(fresh_scratch());
    ASSERT_EQ(::mkfifo(path("READFIFO").c_str(), 0600), 0);
    const int reader = ::open(path("READFIFO").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fs::create_symlink("/dev/null", work_ / "DEVLINK");
    const std::string archive = make_archive({{name, "", "must not arrive"}});
    put("DEV.PAR", archive);
    const Outcome outcome = run({"DEV.PAR"});
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << name;
    EXPECT_EQ(get("DEV.PAR"), archive) << name;
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0) << name << ": bytes reached the FIFO";
    ::close(reader);
  }
}

// A listing that nobody reads (a pager quit early, say) does not stop the
// unpacking: every entry is still written.
TEST_F(E2E, ClosedStandardOutputDoesNotStopUnpacking) {
  std::vector<StoredFile> files;
  for (int i = 0; i < 200; ++i) {
    std::string name = std::to_string(1000 + i);
    name.insert(name.begin(), 'F');
    files.push_back({name, "", std::string(16, 'x')});
  }
  put("MANY.PAR", make_archive(files));
  const Outcome outcome = run({"MANY.PAR"}, {.closed_output = true});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(listing().size(), files.size() + 1);
  EXPECT_EQ(get("F1199"), std::string(16, 'x'));
}

TEST_F(E2E, EntryThatIsTheArchiveItselfIsRefused) {
  const std::string archive =
      make_archive({{"SAFE", "", std::string(16, 's')}, {"SELF", ".PAR", "would truncate"}});
  const std::string refused = text(
      "SAFE           start=    1000 size=      10\n"
      "SELF.PAR       start=    1010 size=       e\n");
  struct Case {
    const char* what;
    std::string archive_path;  // as given on the command line
    void (*prepare)(const fs::path& work, const fs::path& root);
  };
  const Case cases[] = {
      {"plain name", "SELF.PAR", [](const fs::path&, const fs::path&) {}},
      {"dot slash", "./SELF.PAR", [](const fs::path&, const fs::path&) {}},
      {"absolute path", "", [](const fs::path&, const fs::path&) {}},
      {"hard link", "OTHER.PAR",
       [](const fs::path& work, const fs::path&) {
         fs::create_hard_link(work / "SELF.PAR", work / "OTHER.PAR");
       }},
      {"symlink in the work directory", "../ARCHIVE.PAR",
       [](const fs::path& work, const fs::path& root) {
         fs::rename(work / "SELF.PAR", root / "ARCHIVE.PAR");
         fs::create_symlink(root / "ARCHIVE.PAR", work / "SELF.PAR");
       }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("SELF.PAR", archive);
    c.prepare(work_, root_);
    const std::string given = c.archive_path.empty() ? path("SELF.PAR") : c.archive_path;
    const Outcome outcome = run({given});
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.out, refused) << c.what;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << c.what;
    std::string left;
    ASSERT_TRUE(read_file((work_ / given).string(), &left)) << c.what;
    EXPECT_EQ(left, archive) << c.what;
    EXPECT_EQ(get("SAFE"), std::string(16, 's')) << c.what;
  }
}

TEST_F(E2E, FailedWriteEndsTheRunAndKeepsWhatWasWritten) {
  struct Case {
    const char* what;
    std::size_t size;  // of the entry that fails
    rlim_t limit;      // largest file the program may write
  };
  const Case cases[] = {
      {"mid-copy", 256 * 1024, 100000},
      {"at a block boundary", 2 * 1024 * 1024, 1024 * 1024},
      {"within the first block", 208, 100},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    std::string big(c.size, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    const std::string archive = make_archive(
        {{"FIRST", "", std::string(16, 'f')}, {"BIG", "", big}, {"THIRD", "", "never"}});
    put("FULL.PAR", archive);
    std::ostringstream second;
    second << "BIG            start=    1010 size=" << std::hex << std::setw(8) << big.size()
           << "\n";
    const Outcome outcome = run({"FULL.PAR"}, {.file_size_limit = c.limit});
    EXPECT_EQ(outcome.status, 2) << c.what;
    EXPECT_EQ(outcome.out, text("FIRST          start=    1000 size=      10\n" + second.str()))
        << c.what;
    EXPECT_EQ(outcome.err, text(kWriteFailed)) << c.what;
    EXPECT_EQ(get("FIRST"), std::string(16, 'f')) << c.what;
    EXPECT_EQ(get("BIG"), big.substr(0, c.limit)) << c.what;
    EXPECT_EQ(get("FULL.PAR"), archive) << c.what;
    EXPECT_EQ(listing(), (std::vector<std::string>{"BIG", "FIRST", "FULL.PAR"})) << c.what;
  }
}

TEST_F(E2E, ControlBytesAreMaskedOnATerminalOnly) {
  const std::string name = "\x1B[2J\x07.\x7F";
  const std::string archive = make_archive({{"\x1B[2J\x07", ".\x7F", "x"}});
  put("ESC.PAR", archive);
  const std::string tail = "        start=    1000 size=       1\n";
  // Windows holds no file name with bytes below 0x20: the entry is listed,
  // then refused.
  const Fate fate = on_target<Fate>({.native = Fate::kCreated, .windows = Fate::kRefused});
  const int status = fate == Fate::kCreated ? 0 : 1;
  const std::string err = fate == Fate::kCreated ? "" : text(kCannotOpen);

  const Outcome to_terminal = run({"ESC.PAR"}, {.terminal = true});
  EXPECT_EQ(to_terminal.status, status);
  EXPECT_EQ(to_terminal.err, err);
  EXPECT_EQ(on_screen(to_terminal.out), on_screen(text("?[2J?.?" + tail))) << to_terminal.out;
  EXPECT_EQ(to_terminal.out.find('\x07'), std::string::npos) << to_terminal.out;

  const Outcome to_file = run({"ESC.PAR"});
  EXPECT_EQ(to_file.status, status);
  EXPECT_EQ(to_file.err, err);
  EXPECT_EQ(to_file.out, text(name + tail));
  if (fate == Fate::kCreated) {
    EXPECT_EQ(get(name), "x");
  } else {
    EXPECT_EQ(listing(), std::vector<std::string>{"ESC.PAR"});
  }
}

// Windows finds a file under its name in any letter case and with dots at
// its end; the archive is still never written. Linux creates a file of its
// own.
TEST_F(E2E, OtherSpellingsOfTheArchive) {
  struct Case {
    std::string archive_name, name_field, extension_field;
  };
  const Case cases[] = {
      {"SELF.PAR", "self", ".par"}, {"SELF.PAR", "Self", ".Par"}, {"SELF", "SELF", "."},
      {"SELF", "self", "..."},      {"SELF.PA", "SELF", ".PA."},
  };
  const Fate fate = on_target<Fate>({.native = Fate::kCreated, .windows = Fate::kRefused});
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    const std::string name = c.name_field + c.extension_field;
    const std::string archive =
        make_archive({{"SAFE", "", std::string(16, 's')}, {c.name_field, c.extension_field, "x"}});
    put(c.archive_name, archive);
    const Outcome outcome = run({c.archive_name});
    std::map<std::string, std::string> left = {{c.archive_name, archive},
                                               {"SAFE", std::string(16, 's')}};
    if (fate == Fate::kCreated) {
      EXPECT_EQ(outcome.status, 0) << name;
      EXPECT_EQ(outcome.err, "") << name;
      left[name] = "x";
    } else {
      EXPECT_EQ(outcome.status, 1) << name;
      EXPECT_EQ(outcome.err, text(kCannotOpen)) << name;
    }
    expect_files(work_, left);
  }
}

// The code page 932 reading of a name (a 0x5C after a lead byte is no
// backslash) holds only where the system reads names in code page 932. Under
// code page 1252, 0x83 is a character of its own and the 0x5C after it a
// backslash, so the name is a path into a subfolder; and the superscript
// digits make device names.
TEST_F(E2E, NamesAreReadInTheSystemsCodePage) {
  if (!windows_target()) GTEST_SKIP() << "only a Windows build reads names in a code page";
  const std::string code_page_1252 = "C.UTF-8";  // Wine's ANSI code page is 1252 there
  struct Case {
    std::string name_field, extension_field;
  };
  const Case cases[] = {{"\x83\x5CX", ".TXT"}, {"LPT\xB9", ""}, {"lpt\xB2", ".TXT"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    const fs::path subfolder = work_ / host_name("\x83", "CP1252");
    fs::create_directory(subfolder);
    const std::string name = c.name_field + c.extension_field;
    put("CP.PAR", make_archive({{"FIRST", "", std::string(16, 'f')},
                                {c.name_field, c.extension_field, "x"},
                                {"THIRD", "", "never"}}));
    const auto before = listing();
    const Outcome outcome = run({"CP.PAR"}, {.locale = code_page_1252});
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_EQ(outcome.err, text(kCannotOpen)) << name;
    fs::remove(work_ / "FIRST");
    EXPECT_EQ(listing(), before) << name;
    EXPECT_TRUE(fs::is_empty(subfolder)) << name;
  }
}

// Every path the user types reaches the system whole, whatever the ANSI
// code page holds: a Windows build reads its command line in UTF-16. These
// paths hold characters of neither code page 1252 nor 932 (e, Omega, snow).
TEST_F(E2E, PathsReachTheSystemWholeWhateverTheCodePage) {
  const std::vector<std::optional<std::string>> locales =
      on_target<std::vector<std::optional<std::string>>>(
          {.native = {std::nullopt}, .windows = {"C.UTF-8", "ja_JP.UTF-8"}});
  const std::string archive = "\u03A9\u00E9\u96EA.par";
  const std::string folder = "d\u00E9";
  const std::string target = folder + "/\u96EA\u03A9";
  for (const std::optional<std::string>& locale : locales) {
    ASSERT_TRUE(fresh_scratch());
    const std::string what = locale.value_or("native");
    const std::string a(16, 'a');
    put_utf8(archive, make_archive({{"A", ".TXT", a}, {"B", "", "b"}}));
    const RunOptions options{.locale = locale};
    const Outcome listed = run({"-l", archive}, options);
    EXPECT_EQ(listed.status, 0) << what << listed.err;
    EXPECT_EQ(listed.out, text(listing_line("A.TXT", 0x1000, 16) + listing_line("B", 0x1010, 1)))
        << what;
    fs::create_directory(work_ / folder);
    const Outcome unpacked = run({"-d", target, archive}, options);
    EXPECT_EQ(unpacked.status, 0) << what << unpacked.err;
    EXPECT_EQ(get_utf8(target + "/A.TXT"), a) << what;
    // -c's archive and files; --like's archive and -d's folder.
    put_utf8("\u96EA\u03A9.txt", "snow");
    const Outcome packed = run({"-cU", "\u00E9" + archive, "\u96EA\u03A9.txt"}, options);
    EXPECT_EQ(packed.status, 0) << what << packed.err;
    EXPECT_EQ(run({"-U", "-l", "\u00E9" + archive}, options).out,
              text(listing_line("\u96EA\u03A9.txt", 8, 0x1000, 4)))
        << what;
    if (windows_target()) {
      // Without -U a stored name is the name's bytes in the ANSI code page,
      // which has no form of this one.
      put_utf8("\u96EA\u00E9.txt", "snow");
      const Outcome bytes = run({"-c", "X.PAR", "\u96EA\u00E9.txt"}, options);
      EXPECT_EQ(bytes.status, 1) << what;
      EXPECT_EQ(bytes.err, text("parex: \"\u96EA\u00E9.txt\": its name has no form in the "
                                "system's code page; -U stores it in code page 932\n"))
          << what;
    }
    const Outcome like = run({"-c", "-d", target, "--like", archive, "\u00E9" + archive}, options);
    EXPECT_EQ(like.status, 0) << what << like.err;
    EXPECT_EQ(run({"-O", "\u00E9" + archive}, options).out, a + "b") << what;
  }
}

// An entry whose bytes the ANSI code page (not 932) reads as no plain name
// (here 0x5C after 0x83 is a backslash) is refused as before; on a terminal
// its English line names -U, which unpacks it under its Unicode name.
TEST_F(E2E, ANameTheAnsiCodePageCannotCreatePointsToUnicode) {
  if (!windows_target()) GTEST_SKIP() << "only a Windows build reads names in a code page";
  put("CP.PAR", make_archive({{"\x83\x5CX", ".TXT", "x"}}));
  const RunOptions western{.terminal = true, .errors_on_terminal = true, .locale = "C.UTF-8"};
  const Outcome refused = run({"CP.PAR"}, western);
  EXPECT_EQ(refused.status, 1);
  // The console wraps the line at its width.
  std::string screen = on_screen(refused.out + refused.err);
  std::erase(screen, '\n');
  std::erase(screen, '\r');
  EXPECT_NE(screen.find(on_screen("parex: \"\u30BDX.TXT\": the system's code page cannot create "
                                  "this name; -U unpacks it under its Unicode name")),
            std::string::npos)
      << refused.out << refused.err;
  EXPECT_EQ(run({"-U", "CP.PAR"}, {.locale = "C.UTF-8"}).status, 0);
  EXPECT_EQ(get_utf8("\u30BDX.TXT"), "x");
  // Under code page 932 the bytes are that name already.
  ASSERT_TRUE(fresh_scratch());
  put("CP.PAR", make_archive({{"\x83\x5CX", ".TXT", "x"}}));
  EXPECT_EQ(run({"CP.PAR"}, {.locale = "ja_JP.UTF-8"}).status, 0);
  EXPECT_EQ(get_utf8("\u30BDX.TXT"), "x");
}

// The usage line names the program as the user typed it at the command
// prompt: the first word of the command line, its quotes dropped.
TEST_F(E2E, UsageLineShowsTheNameTypedAtTheCommandPrompt) {
  if (!windows_target()) GTEST_SKIP() << "only Windows has a command prompt";
  fs::copy_file(settings().command, work_ / "my parex.exe");
  put("RUN.BAT", "@\"my parex\"\r\n@\"my\"\" parex\"\r\n@my\" \"parex.exe\r\n");
  const Outcome outcome = run({"/c", "RUN.BAT"}, {.command = "cmd"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, text("Usage: my parex file \n"
                              "Usage: my parex file \n"
                              "Usage: my parex.exe file \n"));
}

}  // namespace

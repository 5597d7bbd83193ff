// End-to-end tests of -c: the archive it writes, byte for byte; the round
// trip of unpacking and repacking with --like; what it refuses, and that a
// failure leaves an existing archive as it was and no temporary file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"

namespace {

using namespace parex::e2e;

// `count` files named F000 to F(count-1) with extension .BIN, of `size` bytes each.
std::vector<StoredFile> numbered_files(int count, std::size_t size) {
  std::vector<StoredFile> files;
  for (int k = 0; k < count; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d", k);
    files.push_back({name, ".BIN", std::string(size, static_cast<char>('a' + k % 26))});
  }
  return files;
}

std::string joined(const StoredFile& file) { return file.name_field + file.extension_field; }

struct RoundTrip {
  const char* what;
  std::vector<StoredFile> files;
  bool unicode;  // names are code page 932, unpacked and repacked with -U
};

std::vector<RoundTrip> round_trips() {
  return {
      {"an empty file", {{"EMPTY", ".TXT", ""}}, false},
      {"one byte", {{"ONE", "", "1"}}, false},
      {"15, 16 and 17 bytes, padding included",
       {{"A15", ".BIN", std::string(15, 'a')},
        {"B16", ".BIN", std::string(16, 'b')},
        {"C17", ".BIN", std::string(17, 'c')}},
       false},
      {"an empty file before others", {{"NONE", "", ""}, {"LAST", "", "z"}}, false},
      {"255 files", numbered_files(255, 16), false},
      {"a 12-byte name without a dot", {{"ABCDEFGH", "IJKL", "twelve"}}, false},
      {"a name whose last dot is too far", {{"ABCDEFGH", "I.TX", "far"}}, false},
      {"a last dot that leaves 5 bytes", {{"A.B.CDEF", "", "five"}}, false},
      {"code page 932 names",
       {{"\x83\x5C", ".TXT", std::string(32, 's')}, {"\x8A\xBF\x8E\x9A", "", "kanji"}},
       false},
      {"code page 932 names with -U",
       {{"\x83\x5C", ".TXT", std::string(32, 's')}, {"\xB1\xB2\xB3", ".\x83\x41", "kana"}},
       true},
  };
}

// Unpacking a canonical archive and packing its files again, from the
// unpacked folder with --like and from FILE arguments, gives the same bytes,
// and the same listing as unpacking printed.
TEST_F(E2E, CreateRoundTripGivesTheSameBytes) {
  for (const RoundTrip& c : round_trips()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fresh_scratch());
    const std::string archive = make_archive(c.files);
    put("OLD.PAR", archive);
    const Args u = c.unicode ? Args{"-U"} : Args{};
    Args unpack = u;
    unpack.insert(unpack.end(), {"-d", "W", "OLD.PAR"});
    const Outcome unpacked = run(unpack);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;

    Args like = u;
    like.insert(like.end(), {"-c", "--like=OLD.PAR", "-d", "W", "NEW.PAR"});
    const Outcome repacked = run(like);
    EXPECT_EQ(repacked.status, 0) << repacked.err;
    EXPECT_EQ(repacked.out, unpacked.out);
    EXPECT_EQ(repacked.err, "");
    EXPECT_TRUE(get("NEW.PAR") == archive);

    // The same files named on the command line: in UTF-8 with -U (as the
    // unpacked names are), else as the bytes that reach the program.
    Args named = u;
    named.insert(named.end(), {"--create", "BYARGS.PAR"});
    for (const StoredFile& file : c.files) {
      named.push_back("W/" +
                      (c.unicode ? host_name(joined(file), "CP932") : host_argument(joined(file))));
    }
    const Outcome by_arguments = run(named);
    EXPECT_EQ(by_arguments.status, 0) << by_arguments.err;
    EXPECT_EQ(by_arguments.out, unpacked.out);
    EXPECT_TRUE(get("BYARGS.PAR") == archive);
    std::vector<std::string> names = listing();
    EXPECT_EQ(names, (std::vector<std::string>{"BYARGS.PAR", "NEW.PAR", "OLD.PAR", "W"}));
  }
}

// The directory block of `records` (16 bytes each), padded with 0x00.
std::string directory_of(const std::vector<std::string>& records) {
  std::string block;
  for (const std::string& record : records) block += record;
  block.resize(4096, '\0');
  return block;
}

// An end record (first byte 0x00) whose start field bounds the last entry.
std::string end_with_start(std::uint32_t start) {
  std::string record = make_record("", "", start);
  record[0] = '\0';
  return record;
}

// An archive of another layout repacks into the canonical layout of the
// entries that unpacking gives, which --test then finds nothing to say about.
TEST_F(E2E, CreateLikeAnOddLayoutGivesTheCanonicalOne) {
  const std::string a(40, 'a');
  const std::string b(24, 'b');
  struct Case {
    const char* what;
    std::string archive;
    std::vector<StoredFile> canonical;  // the entries as unpacking gives them
  };
  const Case cases[] = {
      {"a gap between the entries",
       directory_of({make_record("A", ".X", 0x100), make_record("B", ".X", 0x104)}) + a +
           std::string(24, 'g') + b,
       {{"A", ".X", a + std::string(24, 'g')}, {"B", ".X", b}}},
      {"overlapping entries",
       directory_of({make_record("A", "", 0x102), make_record("B", "", 0x101),
                     make_record("C", "", 0x100)}) +
           a + b,
       {{"A", "", ""}, {"B", "", ""}, {"C", "", a + b}}},
      {"another directory bound",
       directory_of({make_record("A", "", 0x120), make_record("B", "", 0x123)}) +
           std::string(0x200, 'x') + a + b,
       {{"A", "", a + b.substr(0, 8)}, {"B", "", b.substr(8)}}},
      {"bytes after the last entry",
       directory_of({make_record("A", ".TXT", 0x100), end_with_start(0x102)}) + a + b,
       {{"A", ".TXT", std::string(32, 'a')}}},
      {"a split the writer would not make",
       directory_of({make_record("AB.C", "", 0x100), make_record("D", "EFG", 0x101)}) + b,
       {{"AB", ".C", std::string(16, 'b')}, {"DEFG", "", b.substr(16)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fresh_scratch());
    put("ODD.PAR", c.archive);
    ASSERT_EQ(run({"-d", "W", "ODD.PAR"}).status, 0);
    const Outcome repacked = run({"-c", "--like=ODD.PAR", "-d", "W", "NEW.PAR"});
    EXPECT_EQ(repacked.status, 0) << repacked.err;
    EXPECT_TRUE(get("NEW.PAR") == make_archive(c.canonical)) << get("NEW.PAR").size();
    const Outcome tested = run({"-t", "NEW.PAR"});
    EXPECT_EQ(tested.status, 0);
    const std::size_t entries = c.canonical.size();
    EXPECT_EQ(tested.err, text("parex: \"NEW.PAR\": " + std::to_string(entries) +
                               (entries == 1 ? " entry" : " entries") + ", no problems\n"));
  }
}

// The stored name is the last component of FILE's path: after the last '/',
// on Windows after a '\\' too, but never after a 0x5C that is the second
// byte of a code page 932 character.
TEST_F(E2E, CreateStoresTheLastComponentOfEachPath) {
  ASSERT_TRUE(fs::create_directory(path("SUB")));
  put("SUB/\x83\x5C.TXT", std::string(20, 's'));
  put("SUB/B", "b");
  Args args{"-c", "NEW.PAR", host_argument("SUB/\x83\x5C.TXT")};
  args.push_back(windows_target() ? "SUB\\B" : "./SUB/B");
  const Outcome outcome = run(args);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, text("\x83\x5C.TXT         start=    1000 size=      20\n"
                              "B              start=    1020 size=       1\n"));
  EXPECT_EQ(outcome.err,
            text("parex: \"\x83\x5C.TXT\": 20 bytes stored in 32; unpacking gives the padding "
                 "back\n"));
  EXPECT_TRUE(get("NEW.PAR") ==
              make_archive({{"\x83\x5C", ".TXT", std::string(20, 's')}, {"B", "", "b"}}));
}

// With -U a name is stored only if its code page 932 bytes decode, as
// unpacking with -U decodes them, to exactly the name given. The converter
// turns each of these characters into bytes that decode to another one
// (U+203E into a tilde, U+00A5 into a backslash, U+2014 into U+2015, U+00A2
// into U+FFE0 ...), so the file would come back under another name, or not
// at all; the exact forms are stored and come back as they were. A Windows
// build reads its command line in UTF-16, so every character reaches it
// whatever the ANSI code page (1252 here: Wine's under C.UTF-8).
TEST_F(E2E, CreateWithUnicodeStoresOnlyNamesThatDecodeBackExactly) {
  struct Refused {
    const char* what;
    std::string character;
  };
  const Refused refused[] = {
      {"U+203E OVERLINE", "\u203E"},   {"U+00A2 CENT SIGN", "\u00A2"},
      {"U+00A3 POUND SIGN", "\u00A3"}, {"U+00AC NOT SIGN", "\u00AC"},
      {"U+2014 EM DASH", "\u2014"},    {"U+2016 DOUBLE VERTICAL LINE", "\u2016"},
      {"U+2212 MINUS SIGN", "\u2212"}, {"U+301C WAVE DASH", "\u301C"},
      {"U+00A5 YEN SIGN", "\u00A5"},
  };
  const std::string old = make_archive({{"OLD", "", "old"}});
  put("NEW.PAR", old);
  RunOptions options;
  if (windows_target()) options.locale = "C.UTF-8";
  for (const Refused& c : refused) {
    const std::string name = "a" + c.character + "b";
    put_utf8(name, "x");
    const std::vector<std::string> before = listing();
    const Outcome outcome = run({"-cU", "NEW.PAR", name}, options);
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.out, "") << c.what;
    EXPECT_EQ(outcome.err,
              text("parex: \"" + name + "\": its name has no exact code page 932 form\n"))
        << c.what;
    EXPECT_TRUE(get("NEW.PAR") == old) << c.what;
    EXPECT_EQ(listing(), before) << c.what;
  }
  // What those bytes decode to: U+FF5E, U+FFE0, U+FFE1, U+FFE2, U+2015,
  // U+2225, U+FF0D.
  const std::string exact[] = {"\uFF5E", "\uFFE0", "\uFFE1", "\uFFE2",
                               "\u2015", "\u2225", "\uFF0D"};
  Args pack{"-cU", "J.PAR"};
  for (const std::string& character : exact) {
    put_utf8("a" + character + "b", character);
    pack.push_back("a" + character + "b");
  }
  const Outcome packed = run(pack);
  ASSERT_EQ(packed.status, 0) << packed.err;
  ASSERT_EQ(run({"-U", "-d", "OUT", "J.PAR"}).status, 0);
  for (const std::string& character : exact) {
    EXPECT_EQ(get_utf8("OUT/a" + character + "b").substr(0, character.size()), character);
  }
}

// What -c refuses: one English line, status 1, and the archive that was
// there stays as it was, with no temporary file beside it.
TEST_F(E2E, CreateRefusesAndLeavesTheArchiveAlone) {
  put("A.TXT", "a");
  put("LONGERTHAN.TWELVE", "l");
  put("A B", "space");
  ASSERT_TRUE(fs::create_directory(path("SUB")));
  put("SUB/A.TXT", "again");
  put("E\xCC.TXT", "e");  // bytes that are no UTF-8: -U finds no code page 932 form
  const std::string old = make_archive({{"OLD", "", "old"}});
  put("NEW.PAR", old);
  const std::string kConflict =
      "parex: -c cannot be combined with -l, -t, -u, -n, -O, -j, --delete, --rename, --compare, "
      "--include, --exclude or --hash\n";
  struct Case {
    Args args;
    std::string err;  // the line, or its start when the system's reason follows
  };
  const Case cases[] = {
      {{"-c", "-l", "NEW.PAR", "A.TXT"}, kConflict},
      {{"-c", "NEW.PAR", "A.TXT", "-l"}, kConflict},  // an option after the files too
      {{"-tc", "NEW.PAR", "A.TXT"}, kConflict},
      {{"-cO", "NEW.PAR", "A.TXT"}, kConflict},
      {{"-c", "--include=A*", "NEW.PAR", "A.TXT"}, kConflict},
      {{"-c", "--like=NEW.PAR", "NEW.PAR", "A.TXT"},
       "parex: --like takes no FILE arguments; the files come from OLD's directory\n"},
      {{"-c", "NEW.PAR"}, "parex: -c needs FILE arguments after ARCHIVE, or --like=OLD\n"},
      {{"-c", "-d", "SUB", "NEW.PAR", "A.TXT"},
       "parex: -d with -c needs --like; FILE arguments are paths of their own\n"},
      {{"--like=NEW.PAR", "NEW.PAR"}, "parex: --like needs -c\n"},
      {{"-c", "NEW.PAR", "A.TXT", "MISSING"}, "parex: \"MISSING\": cannot be opened: "},
      {{"-c", "NEW.PAR", "--", "A.TXT", "-l"}, "parex: \"-l\": cannot be opened: "},
      {{"-c", "NEW.PAR", "LONGERTHAN.TWELVE"},
       "parex: \"LONGERTHAN.TWELVE\": its stored name is longer than 12 bytes\n"},
      {{"-c", "NEW.PAR", "A B"},
       "parex: \"A B\": its stored name holds a space, which no record can hold\n"},
      {{"-c", "NEW.PAR", "A.TXT", "SUB/A.TXT"},
       "parex: \"SUB/A.TXT\": its stored name repeats an earlier one; unpacking would "
       "replace that file\n"},
      {{"-c", "NEW.PAR", "NEW.PAR"}, "parex: \"NEW.PAR\": is the archive being written\n"},
      {{"-c", "NEW.PAR", "SUB"}, "parex: \"SUB\": not a regular file\n"},
      {{"-c", "--like=MISSING.PAR", "NEW.PAR"}, "parex: \"MISSING.PAR\": cannot be opened: "},
      {{"-c", "--like=SUB", "NEW.PAR"}, "parex: \"SUB\": "},
  };
  const std::vector<std::string> before = listing();
  for (const Case& c : cases) {
    const Outcome outcome = run(c.args);
    std::string where;
    for (const std::string& a : c.args) where += a + " ";
    EXPECT_EQ(outcome.status, 1) << where;
    EXPECT_EQ(outcome.out, "") << where;
    EXPECT_EQ(outcome.err.substr(0, text(c.err).size()), text(c.err)) << where;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_TRUE(get("NEW.PAR") == old) << where;
    EXPECT_EQ(listing(), before) << where;
  }
  // A UTF-8 name that code page 932 has no character for (é), and bytes that
  // are no UTF-8 at all. A Windows program takes its arguments in the ANSI
  // code page, here 932 itself, which has already made "e" of the é.
  put_utf8("\xC3\xA9.TXT", "e");
  std::vector<std::string> no_form{"\xC3\xA9.TXT", "E\xCC.TXT"};
  if (windows_target()) no_form.clear();
  for (const std::string& name : no_form) {
    const Outcome outcome = run({"-cU", "NEW.PAR", name});
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_EQ(outcome.err,
              text("parex: \"" + name + "\": its name has no exact code page 932 form\n"));
    EXPECT_TRUE(get("NEW.PAR") == old);
  }
}

// -c replaces only an empty file or an archive of this kind, so operands
// swapped by mistake (parex -c notes.txt data.txt) lose nothing: any other
// file gets one line that points at --force, status 1, and stays as it was.
// Archives of older layouts and parex's own, the empty file and the empty
// archive that -c writes are replaced; --force replaces the others too.
TEST_F(E2E, CreateReplacesOnlyAnEmptyFileOrAnArchive) {
  const std::string two = make_archive({{"A", ".TXT", std::string(32, 'a')}, {"B", "", "bee"}});
  const std::string png =
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0\0\0\x01\0\x08\x06\0\0\0\x1f\x15\xc4\x89"s +
      std::string(200, '\x5A');
  struct Case {
    const char* what;
    std::string old;  // what stands at OLD.PAR
    bool replaced;
  };
  const Case cases[] = {
      {"a text file", "These are my notes.\nSwapped with data.txt by mistake.\n", false},
      {"the start of an image", png, false},
      {"an archive with a name unpacking refuses", make_archive({{"A/B", ".TXT", "x"}}), false},
      {"an archive cut short", two.substr(0, 4096 + 20), false},
      {"an empty file", "", true},
      {"the empty archive", make_archive({}), true},
      {"an archive of gaps and overlaps",
       directory_of({make_record("A", "", 0x102), make_record("B", "", 0x101),
                     make_record("C", "", 0x100), end_with_start(0x103)}) +
           std::string(64, 'o'),
       true},
  };
  const std::string fresh = make_archive({{"DATA", ".TXT", "data"}});
  const std::string listed = text(listing_line("DATA.TXT", 0x1000, 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fresh_scratch());
    put("DATA.TXT", "data");
    put("OLD.PAR", c.old);
    const Outcome outcome = run({"-c", "OLD.PAR", "DATA.TXT"});
    if (c.replaced) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.out, listed);
      EXPECT_EQ(outcome.err, "");
      EXPECT_TRUE(get("OLD.PAR") == fresh);
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err,
                text("parex: \"OLD.PAR\": not an archive of this kind; --force replaces it\n"));
      EXPECT_TRUE(get("OLD.PAR") == c.old);
      EXPECT_EQ(listing(), (std::vector<std::string>{"DATA.TXT", "OLD.PAR"}));
      const Outcome forced = run({"-c", "--force", "OLD.PAR", "DATA.TXT"});
      EXPECT_EQ(forced.status, 0) << forced.err;
      EXPECT_EQ(forced.out, listed);
      EXPECT_TRUE(get("OLD.PAR") == fresh);
    }
  }
  // A folder is no file to replace, not even with --force: status 2.
  ASSERT_TRUE(fs::create_directory(path("SUB")));
  for (const Args& args :
       {Args{"-c", "SUB", "DATA.TXT"}, Args{"-c", "--force", "SUB", "DATA.TXT"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 2) << where(args);
    EXPECT_EQ(outcome.err, text("parex: \"SUB\": not a regular file; not replaced\n"));
    EXPECT_TRUE(fs::is_directory(path("SUB")));
  }
}

// Packing again over an archive that parex wrote: in place from its own
// directory (-c --like=A.PAR A.PAR), from FILE arguments, and over the
// empty archive that -c --like writes for a directory without entries.
TEST_F(E2E, CreateRepacksOverItsOwnArchives) {
  put("A.TXT", std::string(16, 'a'));
  put("B.BIN", "b");
  ASSERT_EQ(run({"-c", "A.PAR", "A.TXT", "B.BIN"}).status, 0);
  put("A.TXT", std::string(16, 'A'));
  const Outcome in_place = run({"-c", "--like=A.PAR", "A.PAR"});
  EXPECT_EQ(in_place.status, 0) << in_place.err;
  EXPECT_TRUE(get("A.PAR") ==
              make_archive({{"A", ".TXT", std::string(16, 'A')}, {"B", ".BIN", "b"}}));
  const Outcome by_files = run({"-c", "A.PAR", "B.BIN"});
  EXPECT_EQ(by_files.status, 0) << by_files.err;
  EXPECT_TRUE(get("A.PAR") == make_archive({{"B", ".BIN", "b"}}));

  put("NONE.PAR", make_archive({}));
  const Outcome emptied = run({"-c", "--like=NONE.PAR", "A.PAR"});
  EXPECT_EQ(emptied.status, 0) << emptied.err;
  EXPECT_EQ(emptied.out, "");
  EXPECT_TRUE(get("A.PAR") == make_archive({}));
  const Outcome refilled = run({"-c", "A.PAR", "A.TXT"});
  EXPECT_EQ(refilled.status, 0) << refilled.err;
  EXPECT_TRUE(get("A.PAR") == make_archive({{"A", ".TXT", std::string(16, 'A')}}));
}

// A file at ARCHIVE that cannot be read cannot be told from an archive: it
// is refused with the system's reason, and --force replaces it. Root reads
// every file, so as root the run becomes a user who cannot.
TEST_F(E2E, CreateRefusesAFileItCannotReadAtTheArchive) {
  if (windows_target()) GTEST_SKIP() << "the Wine prefix is root's: root reads every file";
  RunOptions unprivileged;
  if (::geteuid() == 0) {
    unprivileged.user.emplace();
    ASSERT_TRUE(find_unprivileged_user(&*unprivileged.user)) << "no user 'nobody' to run as";
    fs::permissions(root_, fs::perms(0755));
    fs::permissions(work_, fs::perms(0777));
  }
  put("DATA.TXT", "data");
  fs::permissions(path("DATA.TXT"), fs::perms(0644));
  put("SECRET.PAR", "private notes");
  fs::permissions(path("SECRET.PAR"), fs::perms(0222));
  const Outcome outcome = run({"-c", "SECRET.PAR", "DATA.TXT"}, unprivileged);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "parex: \"SECRET.PAR\": cannot be read to tell whether it is an archive (Permission "
            "denied); --force replaces it\n");
  EXPECT_EQ(get("SECRET.PAR"), "private notes");
  const Outcome forced = run({"-c", "--force", "SECRET.PAR", "DATA.TXT"}, unprivileged);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(get("SECRET.PAR") == make_archive({{"DATA", ".TXT", "data"}}));
}

// --like reads the folder as unpacking writes it, regular files only: a
// link there (to a private file, to nothing, to a device), a FIFO or a
// folder under a name is refused with one line, status 1, and nothing is
// written at ARCHIVE. A FILE named on the command line is followed, as the
// user named it; a file of several names (a hard link) is read, since
// reading changes none of them. Under Wine a link of the host's file system
// is no reparse point (Wine follows it inside its own calls), and a FIFO or
// a device, which no Windows folder holds, cannot be opened at all.
TEST_F(E2E, CreateLikeReadsOnlyRegularFilesOfTheFolder) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& name)> make;  // puts it under W/B.TXT
    const char* wine_reason;                         // the start of the reason; nullptr: no case
  };
  const char* const kCannotOpenReason = "cannot be opened: ";
  // Each case's scratch folder is a new one.
  const Case cases[] = {
      {"a link to a private file",
       [&](const fs::path& n) { fs::create_symlink(root_ / "private", n); }, nullptr},
      {"a link that leads nowhere",
       [&](const fs::path& n) { fs::create_symlink(root_ / "missing", n); }, nullptr},
      {"a link to a device", [](const fs::path& n) { fs::create_symlink("/dev/zero", n); },
       kCannotOpenReason},
      {"a FIFO", [](const fs::path& n) { ASSERT_EQ(::mkfifo(n.c_str(), 0600), 0); },
       kCannotOpenReason},
      {"a folder", [](const fs::path& n) { fs::create_directory(n); }, "not a regular file\n"},
  };
  const std::string old = make_archive({{"A", ".TXT", std::string(16, 'a')}, {"B", ".TXT", "b"}});
  for (const Case& c : cases) {
    if (windows_target() && c.wine_reason == nullptr) continue;
    ASSERT_TRUE(fresh_scratch());
    put("OLD.PAR", old);
    put("../private", "private bytes");
    ASSERT_EQ(run({"-d", "W", "OLD.PAR"}).status, 0);
    fs::remove(work_ / "W" / "B.TXT");
    c.make(work_ / "W" / "B.TXT");
    const Outcome outcome = run({"-c", "--like=OLD.PAR", "-d", "W", "NEW.PAR"});
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.out, "") << c.what;
    const std::string line =
        text("parex: \"W/B.TXT\": " +
             std::string(windows_target() ? c.wine_reason : "not a regular file\n"));
    EXPECT_EQ(outcome.err.substr(0, line.size()), line) << c.what;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(listing(), (std::vector<std::string>{"OLD.PAR", "W"})) << c.what;
  }

  ASSERT_TRUE(fresh_scratch());
  put("OLD.PAR", old);
  put("../private", "private bytes");
  ASSERT_EQ(run({"-d", "W", "OLD.PAR"}).status, 0);
  fs::create_symlink(root_ / "private", work_ / "LINK.TXT");
  const Outcome named = run({"-c", "NAMED.PAR", "LINK.TXT"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(get("NAMED.PAR") == make_archive({{"LINK", ".TXT", "private bytes"}}));
  fs::remove(work_ / "W" / "B.TXT");
  fs::create_hard_link(root_ / "private", work_ / "W" / "B.TXT");
  const Outcome linked = run({"-c", "--like=OLD.PAR", "-d", "W", "NEW.PAR"});
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(get("NEW.PAR") ==
              make_archive({{"A", ".TXT", std::string(16, 'a')}, {"B", ".TXT", "private bytes"}}));
}

// While -c --like reads the folder, B.TXT keeps changing between a regular
// file and a link to a private file. However the swaps fall between
// parex's look at the name and its open, the private bytes never reach the
// archive. The loop is bounded by a number of runs.
TEST_F(E2E, CreateLikeSwapsToALinkNeverReadThroughIt) {
  if (windows_target()) GTEST_SKIP() << "Wine shows a host link as the file it leads to";
  put("OLD.PAR", make_archive({{"B", ".TXT", "plain"}}));
  put("../private", "private bytes");
  ASSERT_EQ(run({"-d", "W", "OLD.PAR"}).status, 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path name = work_ / "W" / "B.TXT";
    const fs::path file = work_ / "B.file";
    const fs::path link = work_ / "B.link";
    for (bool to_link = true; !stop; to_link = !to_link) {
      std::error_code ignored;
      if (to_link) {
        fs::create_symlink(root_ / "private", link, ignored);
        fs::rename(link, name, ignored);
      } else {
        write_file(file.string(), "plain");
        fs::rename(file, name, ignored);
      }
    }
  });
  int packed = 0;
  for (int i = 0; i < 300; ++i) {
    const Outcome outcome = run({"-c", "--like=OLD.PAR", "-d", "W", "NEW.PAR"});
    EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.err;
    if (outcome.status != 0) continue;
    ++packed;
    std::string archive;
    ASSERT_TRUE(read_file(path("NEW.PAR"), &archive));
    EXPECT_EQ(archive.find("private"), std::string::npos) << "run " << i;
  }
  stop = true;
  swapper.join();
  EXPECT_GT(packed, 0);
}

// The temporary file has a short name of its own in ARCHIVE's folder, so an
// ARCHIVE whose name is as long as the file system allows (255 bytes) is
// written and replaced like any other, in the current folder and in
// another one, and nothing else is left there.
TEST_F(E2E, CreateWritesAnArchiveOfTheLongestName) {
  for (const std::size_t length : {241, 255}) {
    for (const std::string folder : {"", "SUB/"}) {
      ASSERT_TRUE(fresh_scratch());
      put("A.TXT", "a");
      ASSERT_TRUE(fs::create_directory(path("SUB")));
      const std::string name = std::string(length - 4, 'N') + ".PAR";
      put(folder + name, make_archive({{"OLD", "", "an old archive"}}));
      const Outcome outcome = run({"-c", folder + name, "A.TXT"});
      EXPECT_EQ(outcome.status, 0) << length << " " << folder << outcome.err;
      EXPECT_TRUE(get(folder + name) == make_archive({{"A", ".TXT", "a"}})) << length;
      const std::vector<std::string> expected = folder.empty()
                                                    ? std::vector<std::string>{"A.TXT", name, "SUB"}
                                                    : std::vector<std::string>{"A.TXT", "SUB"};
      EXPECT_EQ(listing(), expected) << length << " " << folder;
      EXPECT_EQ(names_in(path("SUB")),
                folder.empty() ? std::vector<std::string>{} : std::vector<std::string>{name});
    }
  }
}

// Options of -c stand anywhere, between and after the files too; after
// "--" every argument is a file, whatever it looks like.
TEST_F(E2E, CreateTakesOptionsAnywhereAndFilesAfterTheDoubleDash) {
  put("A.TXT", "alpha");
  put("-odd.txt", "odd");
  put("-odd-name.txt", "a name of 13 bytes");
  const std::string archive = make_archive({{"A", ".TXT", "alpha"}, {"-odd", ".txt", "odd"}});
  const Outcome quiet = run({"NEW.PAR", "A.TXT", "-c", "-q", "--", "-odd.txt"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err,
            text("parex: \"A.TXT\": 5 bytes stored in 16; unpacking gives the padding back\n"));
  EXPECT_TRUE(get("NEW.PAR") == archive);

  const Outcome listed = run({"-c", "ODD.PAR", "--", "-odd.txt"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, text(listing_line("-odd.txt", 0x1000, 3)));
  EXPECT_TRUE(get("ODD.PAR") == make_archive({{"-odd", ".txt", "odd"}}));

  // The file is taken, and refused for its stored name, not for "--".
  const Outcome too_long = run({"-c", "A.par", "--", "-odd-name.txt"});
  EXPECT_EQ(too_long.status, 1);
  EXPECT_EQ(too_long.err,
            text("parex: \"-odd-name.txt\": its stored name is longer than 12 bytes\n"));
  EXPECT_FALSE(fs::exists(path("A.par")));
}

// -c lists what it stores as unpacking lists it: --json gives the objects
// that listing the new archive gives, -q nothing; the archive is the same.
TEST_F(E2E, CreateListsAsUnpackingDoes) {
  put("A.TXT", "alpha");
  put("B.BIN", std::string(40, 'b'));
  ASSERT_EQ(run({"-c", "PLAIN.PAR", "A.TXT", "B.BIN"}).status, 0);
  const Outcome json = run({"-c", "--json", "JSON.PAR", "A.TXT", "B.BIN"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, run({"-l", "--json", "JSON.PAR"}).out);
  EXPECT_EQ(json.out.rfind("{\"name\": \"A.TXT\"", 0), 0u) << json.out;
  const Outcome quiet = run({"-cq", "QUIET.PAR", "A.TXT", "B.BIN"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err,
            text("parex: \"A.TXT\": 5 bytes stored in 16; unpacking gives the padding back\n"));
  EXPECT_TRUE(get("JSON.PAR") == get("PLAIN.PAR"));
  EXPECT_TRUE(get("QUIET.PAR") == get("PLAIN.PAR"));
}

// The archive that -c replaces keeps its access rights: a private one stays
// private, one open to all stays open.
TEST_F(E2E, CreateKeepsTheAccessRightsOfTheArchiveItReplaces) {
  if (windows_target()) GTEST_SKIP() << "a Windows file takes its folder's access list";
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0644), fs::perms(0666)}) {
    ASSERT_TRUE(fresh_scratch());
    put("A.TXT", "a");
    put("NEW.PAR", make_archive({{"OLD", "", "an old archive"}}));
    fs::permissions(path("NEW.PAR"), mode);
    ASSERT_EQ(run({"-c", "NEW.PAR", "A.TXT"}).status, 0);
    EXPECT_EQ(fs::status(path("NEW.PAR")).permissions(), mode);
    EXPECT_TRUE(get("NEW.PAR") == make_archive({{"A", ".TXT", "a"}}));
  }
}

// An ARCHIVE that cannot be created (a path that names no file, a missing
// folder, a file where a folder should be) is a file that cannot be created,
// as everywhere: status 1 and its one line, before anything is listed, and
// nothing is made, not even a temporary file in the current folder.
TEST_F(E2E, CreateOfAnArchiveThatCannotBeCreatedListsNothing) {
  put("B.TXT", "bee");
  const std::vector<std::string> before = listing();
  for (const std::string archive : {"", "NOWHERE/A.PAR", "NOWHERE/", "B.TXT/A.PAR"}) {
    SCOPED_TRACE("ARCHIVE \"" + archive + "\"");
    for (const Args& args :
         {Args{"-c", archive, "B.TXT"}, Args{"-c", "--force", archive, "B.TXT"}}) {
      const Outcome outcome = run(args);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      const std::string start = "parex: \"" + archive + "\": cannot be created: ";
      EXPECT_EQ(outcome.err.substr(0, start.size()), start) << outcome.err;
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
      EXPECT_EQ(listing(), before);
    }
  }
}

// A write that fails part way (a file-size limit), and a folder where no
// file can be made beside the archive: status 2, the archive as it was, no
// temporary file.
TEST_F(E2E, CreateThatCannotWriteLeavesTheArchiveAlone) {
  put("BIG", std::string(64 * 1024, 'b'));
  const std::string old = make_archive({{"OLD", "", "old"}});
  put("NEW.PAR", old);
  const std::vector<std::string> before = listing();
  // Under Wine a file-size limit kills the program outright.
  if (settings().command_prefix.empty()) {
    const Outcome limited = run({"-c", "NEW.PAR", "BIG"}, {.file_size_limit = 16 * 1024});
    EXPECT_EQ(limited.status, 2);
    EXPECT_EQ(limited.err.substr(0, 22), "parex: \"NEW.PAR\": cann") << limited.err;
    EXPECT_TRUE(get("NEW.PAR") == old);
    EXPECT_EQ(listing(), before);
  }
  // Root writes into any folder: as root the run becomes a user who cannot.
  RunOptions unprivileged;
  if (::geteuid() == 0) {
    if (!settings().command_prefix.empty()) {
      GTEST_SKIP() << "the Wine prefix is root's: the read-only folder case needs another user";
    }
    unprivileged.user.emplace();
    ASSERT_TRUE(find_unprivileged_user(&*unprivileged.user)) << "no user 'nobody' to run as";
    fs::permissions(root_, fs::perms(0755));
    fs::permissions(work_, fs::perms(0777));
    fs::permissions(path("BIG"), fs::perms(0644));
  }
  ASSERT_TRUE(fs::create_directory(path("RO")));
  put("RO/NEW.PAR", old);
  ASSERT_EQ(::chmod(path("RO").c_str(), 0555), 0);
  const Outcome read_only = run({"-c", "RO/NEW.PAR", "BIG"}, unprivileged);
  EXPECT_EQ(read_only.status, 2);
  const std::string words =
      text("parex: \"RO/NEW.PAR\": cannot create a temporary file beside it: ");
  EXPECT_EQ(read_only.err.substr(0, words.size()), words) << read_only.err;
  EXPECT_EQ(names_in(path("RO")), std::vector<std::string>{"NEW.PAR"});
  EXPECT_TRUE(get("RO/NEW.PAR") == old);
}

}  // namespace

// End-to-end tests of the edits (-u, --delete, --rename): each new archive
// is what -c writes from the old one's entries, unpacked and changed in a
// folder; where -c cannot write it (a repeated name, a name that unpacking
// refuses), what the builder lays out from the entries as unpacking gives
// them. Every refusal and every failure leaves the archive as it was, with
// no temporary file beside it.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "process.h"

namespace {

using namespace parex::e2e;

// The archive every case starts from: entries of 16, 32 and 5 bytes.
const std::vector<StoredFile> kFiles = {{"A", ".TXT", std::string(16, 'a')},
                                        {"B", ".BIN", std::string(32, 'b')},
                                        {"C", ".TXT", "ccccc"}};

// A folder's files to pack with -c, in order: name and bytes.
using Folder = std::vector<std::pair<std::string, std::string>>;

struct EditCase {
  const char* what;
  Args edit;                       // the edit option, then the operands after ARCHIVE
  Folder files;                    // the FILEs that -u reads, put in the work folder first
  std::vector<std::string> order;  // the names that -c packs from the changed folder
  std::string listed;              // what the edit lists
};

std::vector<EditCase> edit_cases() {
  return {
      {"replace the first",
       {"-u", "A.TXT"},
       {{"A.TXT", "xyz"}},
       {"A.TXT", "B.BIN", "C.TXT"},
       listing_line("A.TXT", 0x1000, 16)},
      {"replace the middle with a bigger file",
       {"-u", "B.BIN"},
       {{"B.BIN", std::string(200, 'B')}},
       {"A.TXT", "B.BIN", "C.TXT"},
       listing_line("B.BIN", 0x1010, 208)},
      {"replace the last with a smaller file",
       {"-u", "C.TXT"},
       {{"C.TXT", "c"}},
       {"A.TXT", "B.BIN", "C.TXT"},
       listing_line("C.TXT", 0x1030, 1)},
      {"an unchanged file gives the same bytes back",
       {"-u", "A.TXT"},
       {{"A.TXT", std::string(16, 'a')}},
       {"A.TXT", "B.BIN", "C.TXT"},
       listing_line("A.TXT", 0x1000, 16)},
      {"an added file comes after the last; the old last gets -c's padding",
       {"-u", "D.DAT", "A.TXT"},
       {{"D.DAT", "dd"}, {"A.TXT", "1"}},
       {"A.TXT", "B.BIN", "C.TXT", "D.DAT"},
       listing_line("A.TXT", 0x1000, 16) + listing_line("D.DAT", 0x1040, 2)},
      {"delete by pattern", {"--delete", "*.TXT"}, {}, {"B.BIN"}, ""},
      {"delete by two patterns", {"--delete", "A*", "C.TXT"}, {}, {"B.BIN"}, ""},
      {"rename in place",
       {"--rename", "B.BIN", "Z.BIN"},
       {},
       {"A.TXT", "Z.BIN", "C.TXT"},
       listing_line("Z.BIN", 0x1010, 32)},
      {"rename two, the second after the first",
       {"--rename", "A.TXT", "Q", "C.TXT", "R.TXT", "Q", "C.TXT"},
       {},
       {"C.TXT", "B.BIN", "R.TXT"},
       listing_line("C.TXT", 0x1000, 16) + listing_line("R.TXT", 0x1030, 5)},
  };
}

// The change of `c` made to the unpacked folder `folder`: -u's files put
// in, the pairs of --rename renamed in turn (--delete leaves out what
// `order` does not name).
void change_folder(const EditCase& c, const fs::path& folder) {
  for (const auto& [name, bytes] : c.files)
    ASSERT_TRUE(write_file((folder / name).string(), bytes));
  if (c.edit[0] != "--rename") return;
  for (std::size_t k = 1; k + 1 < c.edit.size(); k += 2) {
    fs::rename(folder / c.edit[k], folder / c.edit[k + 1]);
  }
}

// Each edit writes, byte for byte, what -c writes from the archive unpacked
// into a folder and changed there, lists the entries written anew, and
// leaves no temporary file; the archive keeps its access bits.
TEST_F(E2E, EditWritesWhatCreateWritesFromTheChangedFolder) {
  for (const EditCase& c : edit_cases()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fresh_scratch());
    put("X.PAR", make_archive(kFiles));
    ASSERT_EQ(::chmod(path("X.PAR").c_str(), 0640), 0);
    ASSERT_EQ(run({"-q", "-d", "W", "X.PAR"}).status, 0);
    change_folder(c, path("W"));
    Args create = {"-c", "-q", "EXPECTED.PAR"};
    for (const std::string& name : c.order) create.push_back("W/" + name);
    ASSERT_EQ(run(create).status, 0);
    const std::string expected = get("EXPECTED.PAR");
    fs::remove_all(path("W"));
    fs::remove(path("EXPECTED.PAR"));

    for (const auto& [name, bytes] : c.files) put(name, bytes);
    Args args = {c.edit[0], "X.PAR"};
    args.insert(args.end(), c.edit.begin() + 1, c.edit.end());
    const Outcome edited = run(args);
    ASSERT_EQ(edited.status, 0) << edited.err;
    EXPECT_EQ(edited.out, text(c.listed));
    EXPECT_TRUE(get("X.PAR") == expected) << where(args);
    for (const auto& [name, bytes] : c.files) fs::remove(path(name));
    EXPECT_EQ(listing(), std::vector<std::string>{"X.PAR"});
    if (!windows_target()) {
      struct stat info {};
      ASSERT_EQ(::stat(path("X.PAR").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
  }
}

// Where a name stands twice, -u replaces and --rename renames the last (the
// one unpacking leaves); --delete removes both; the other is kept, the one
// place an edit writes what -c refuses. With --force, an entry whose name
// unpacking refuses is kept as it stands.
TEST_F(E2E, EditKeepsRepeatedAndRefusedNames) {
  const std::vector<StoredFile> repeated = {
      {"A", ".TXT", std::string(16, '1')}, {"A", ".TXT", std::string(16, '2')}, {"B", "", "b"}};
  const std::vector<StoredFile> refused = {{"-X", "", std::string(16, 'x')}, {"B", "", "b"}};
  struct Case {
    const char* what;
    std::vector<StoredFile> old;
    Args args;
    Folder files;
    std::vector<StoredFile> want;  // laid out by the builder
  };
  const Case cases[] = {
      {"-u replaces the last",
       repeated,
       {"-u", "X.PAR", "A.TXT"},
       {{"A.TXT", "new"}},
       {{"A", ".TXT", std::string(16, '1')},
        {"A", ".TXT", "new" + std::string(13, '\0')},
        {"B", "", "b"}}},
      {"--rename renames the last",
       repeated,
       {"--rename", "X.PAR", "A.TXT", "Z"},
       {},
       {{"A", ".TXT", std::string(16, '1')}, {"Z", "", std::string(16, '2')}, {"B", "", "b"}}},
      {"--delete removes every match",
       repeated,
       {"--delete", "X.PAR", "A.TXT"},
       {},
       {{"B", "", "b"}}},
      {"--force keeps a refused name",
       refused,
       {"--force", "-u", "X.PAR", "B"},
       {{"B", "bb"}},
       {{"-X", "", std::string(16, 'x')}, {"B", "", "bb"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fresh_scratch());
    put("X.PAR", make_archive(c.old));
    for (const auto& [name, bytes] : c.files) put(name, bytes);
    const Outcome edited = run(c.args);
    ASSERT_EQ(edited.status, 0) << edited.err;
    EXPECT_TRUE(get("X.PAR") == make_archive(c.want)) << where(c.args);
  }
}

// As root, an edited archive keeps its owner, its group, its ACL and an
// attribute of its own, as a replaced file keeps them.
TEST_F(E2E, EditKeepsTheArchivesOwnerAndAccessList) {
  if (windows_target() || ::geteuid() != 0) GTEST_SKIP() << "owners are given by root on Linux";
  User nobody;
  ASSERT_TRUE(find_unprivileged_user(&nobody));
  put("X.PAR", make_archive(kFiles));
  put("A.TXT", "new");
  ASSERT_EQ(::chown(path("X.PAR").c_str(), nobody.uid, nobody.gid), 0);
  const auto tool = [&](const Args& args) {
    return run_process({.file = args[0], .argv = args, .folder = work_, .capture = root_}).status;
  };
  const int acl = tool({"setfacl", "-m", "u:" + std::to_string(nobody.uid - 1) + ":rw", "X.PAR"});
  ASSERT_NE(acl, 127) << "setfacl is missing (Debian package acl)";
  if (acl != 0) GTEST_SKIP() << "the scratch folder's file system keeps no ACLs";
  const int attribute = tool({"setfattr", "-n", "user.x", "-v", "kept", "X.PAR"});
  if (attribute != 0) GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
  const auto attribute_of = [&](const char* name) {
    char value[256];
    const ssize_t length = ::getxattr(path("X.PAR").c_str(), name, value, sizeof value);
    return length < 0 ? std::string("(none)")
                      : std::string(value, static_cast<std::size_t>(length));
  };
  const std::string list = attribute_of("system.posix_acl_access");
  ASSERT_NE(list, "(none)");
  const Outcome edited = run({"-u", "X.PAR", "A.TXT"});
  ASSERT_EQ(edited.status, 0) << edited.err;
  struct stat info {};
  ASSERT_EQ(::stat(path("X.PAR").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody.uid);
  EXPECT_EQ(info.st_gid, nobody.gid);
  EXPECT_EQ(attribute_of("system.posix_acl_access"), list);
  EXPECT_EQ(attribute_of("user.x"), "kept");
}

// An entry that runs past the archive's end is kept as unpacking gives it,
// 0xFF fill included (with --force: -c would not replace such a file).
TEST_F(E2E, EditKeepsTheFillPastTheEnd) {
  // B runs from 0x1010 to C's start, 0x1100, but the file ends 10 bytes into
  // it; C starts past the end, so its size reads as below zero: empty.
  std::string archive =
      make_record("A", "", 0x100) + make_record("B", "", 0x101) + make_record("C", "", 0x110);
  archive.resize(4096, '\0');
  archive += std::string(16, 'a') + "bbbbbbbbbb";
  put("X.PAR", archive);
  put("A", "new");
  const Outcome edited = run({"--force", "-u", "X.PAR", "A"});
  ASSERT_EQ(edited.status, 0) << edited.err;
  EXPECT_TRUE(get("X.PAR") == make_archive({{"A", "", "new" + std::string(13, '\0')},
                                            {"B", "", "bbbbbbbbbb" + std::string(230, '\xFF')},
                                            {"C", "", ""}}));
}

// What an edit refuses: one line, status 1, the archive as it was and no
// temporary file.
TEST_F(E2E, EditRefusesAndLeavesTheArchiveAlone) {
  const std::string old = make_archive(kFiles);
  put("X.PAR", old);
  put("A.TXT", "a");
  put("NOTES.TXT", "some text that is no archive");
  put("LONGERTHAN.TWELVE", "l");
  ASSERT_TRUE(fs::create_directory(path("SUB")));
  put("SUB/A.TXT", "again");
  struct Case {
    Args args;
    std::string err;  // the line, or its start when the system's reason follows
  };
  const Case cases[] = {
      {{"-u", "X.PAR"}, "parex: -u needs FILE arguments after ARCHIVE\n"},
      {{"--delete", "X.PAR"}, "parex: --delete needs PATTERN arguments after ARCHIVE\n"},
      {{"--rename", "X.PAR", "A.TXT"}, "parex: --rename needs OLD NEW pairs after ARCHIVE\n"},
      {{"-u", "-l", "X.PAR", "A.TXT"}, "parex: -l cannot be combined with -u\n"},
      {{"--delete", "-d", "SUB", "X.PAR", "A*"}, "parex: -d cannot be combined with --delete\n"},
      {{"--rename", "--delete", "X.PAR", "A.TXT", "Q"},
       "parex: --rename cannot be combined with --delete\n"},
      {{"-c", "-u", "X.PAR", "A.TXT"}, "parex: -c cannot be combined with "},
      {{"--delete", "X.PAR", "Q*"}, "parex: \"Q*\": no entry matches\n"},
      {{"--rename", "X.PAR", "Q.TXT", "R.TXT"}, "parex: \"Q.TXT\": no entry has this name\n"},
      {{"--rename", "X.PAR", "A.TXT", "B.BIN"},
       "parex: \"B.BIN\": another entry holds this name\n"},
      {{"--rename", "X.PAR", "A.TXT", "A B"},
       "parex: \"A B\": its stored name holds a space, which no record can hold\n"},
      {{"-u", "X.PAR", "MISSING"}, "parex: \"MISSING\": cannot be opened: "},
      {{"-u", "X.PAR", "LONGERTHAN.TWELVE"},
       "parex: \"LONGERTHAN.TWELVE\": its stored name is longer than 12 bytes\n"},
      {{"-u", "X.PAR", "A.TXT", "SUB/A.TXT"},
       "parex: \"SUB/A.TXT\": its stored name repeats an earlier one; unpacking would "
       "replace that file\n"},
      {{"-u", "X.PAR", "X.PAR"}, "parex: \"X.PAR\": is the archive being written\n"},
      {{"-u", "NOTES.TXT", "A.TXT"},
       "parex: \"NOTES.TXT\": not an archive of this kind; --force replaces it\n"},
      {{"-u", "MISSING.PAR", "A.TXT"}, "parex: \"MISSING.PAR\": cannot be opened: "},
      {{"-u", "SUB", "A.TXT"}, "parex: \"SUB\": not a regular file"},
  };
  const std::vector<std::string> before = listing();
  for (const Case& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1) << where(c.args);
    EXPECT_EQ(outcome.out, "") << where(c.args);
    EXPECT_EQ(outcome.err.substr(0, text(c.err).size()), text(c.err)) << where(c.args);
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_TRUE(get("X.PAR") == old) << where(c.args);
    EXPECT_EQ(listing(), before) << where(c.args);
  }
}

// A write that fails part way, at a file-size limit or on a full disk:
// status 2, the archive byte for byte as it was, no temporary file.
TEST_F(E2E, EditThatCannotWriteLeavesTheArchiveAlone) {
  const std::string old = make_archive({{"BIG", "", std::string(64 * 1024, 'g')}, {"B", "", "b"}});
  put("X.PAR", old);
  put("B", std::string(300 * 1024, 'n'));
  const std::vector<std::string> before = listing();
  // Under Wine a file-size limit kills the program outright, and the fault
  // library reaches the host's calls only.
  if (!settings().command_prefix.empty()) GTEST_SKIP() << "native faults only";
  struct Case {
    const char* what;
    RunOptions how;
  };
  RunOptions limited;
  limited.file_size_limit = 128 * 1024;
  RunOptions full_disk;
  full_disk.environment = {{"LD_PRELOAD", PAREX_FAULT_LIBRARY},
                           {"ASAN_OPTIONS", settings().asan_options + ":verify_asan_link_order=0"},
                           {"PAREX_FAULT_WRITE_BUDGET", "100000"}};
  for (const Case& c : {Case{"a file-size limit", limited}, Case{"a full disk", full_disk}}) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = run({"-u", "X.PAR", "B"}, c.how);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_EQ(outcome.err.substr(0, 20), "parex: \"X.PAR\": cann") << outcome.err;
    EXPECT_TRUE(get("X.PAR") == old);
    EXPECT_EQ(listing(), before);
  }
}

}  // namespace

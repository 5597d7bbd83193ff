// Tests of the packer on real files in a scratch folder: the bytes it
// writes, its lines, and that a refusal or failure leaves the archive's
// path as it was and no temporary file behind.
#include "extractor/packing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "unit_scratch.h"

namespace parex {
namespace {

namespace fs = std::filesystem;

// Each method must give the same archive and the same cleanup, so the layout and failed-write
// tests loop over both.
constexpr CopyMethod kBothMethods[] = {CopyMethod::kKernelFirst, CopyMethod::kBlocksOnly};

// A failed read is reported with its path but does not stop the test.
std::string contents(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(builder::read_file(path, &bytes)) << path;
  return bytes;
}

// What a run printed and returned.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The request is built from a pointer into `archive`, so the string has to live until the run is
// over.
CreateRequest request_for(const std::string& archive, const std::vector<PackedFile>& files,
                          CopyMethod copy = CopyMethod::kKernelFirst) {
  // Static, so the block outlives this function and stays off the stack; the requests made here
  // share it, which works because only one runs at a time.
  static CopyBlock block;
  return CreateRequest{archive.c_str(), files, NameEncoding::kSystem, false, copy, &block};
}

// Both streams are new for each run and are read only after create_archive has returned, so the
// texts hold that run's output alone.
Outcome run(const CreateRequest& request) {
  const CapturedStream out, err;
  const int status =
      create_archive(request, ListingForm::kText, Console{out.stream, err.stream, false});
  return {status, out.text(), err.text()};
}

// The line `parex: "NAME": WHAT` and its newline.
std::string line(const std::string& name, const std::string& what) {
  std::string text = "parex: \"";
  text.append(name).append("\": ").append(what).append("\n");
  return text;
}

// Byte i is the low eight bits of i * 31 + seed + i / 251. The first term alone would repeat every
// 256 bytes; the last one shifts it, so with seed 2 byte 0 is 2 but byte 256 is 3, and a misplaced
// piece can show up in a comparison.
std::string patterned(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + seed + i / 251);
  return bytes;
}

// Files that are not multiples of 16, an empty one, and one of several
// copy blocks: the archive is byte for byte the one the builder makes, an
// old archive under the name is replaced, and nothing else is left.
TEST(CreateArchive, WritesTheLayoutAndListsEachFileAsUnpackingDoes) {
  for (const CopyMethod method : kBothMethods) {
    ScratchFolder scratch("parex-packer");
    // 13 bytes need three of padding to reach 16, 200000 is 12500 times 16 and needs none, and the
    // last file's five stay unpadded because nothing follows them.
    const std::string alpha = patterned(13, 1), big = patterned(200000, 2), last = "tail!";
    scratch.put("alpha.txt", alpha);
    scratch.put("empty", "");
    scratch.put("big.bin", big);
    scratch.put("last", last);
    scratch.put("OUT.PAR", builder::make_archive({{"OLD", "", "an old archive"}}));
    const std::string a = scratch.path("alpha.txt"), e = scratch.path("empty"),
                      b = scratch.path("big.bin"), l = scratch.path("last");
    const std::vector<PackedFile> files = {{a.c_str(), "ALPHA.TXT"},
                                           {e.c_str(), "EMPTY"},
                                           {b.c_str(), "ABCDEFGHI.BN"},
                                           {l.c_str(), "LAST"}};
    const std::string archive = scratch.path("OUT.PAR");

    const Outcome outcome = run(request_for(archive, files, method));
    EXPECT_EQ(outcome.status, kExitSuccess);
    // The numbers are hexadecimal: ALPHA.TXT takes 10 from 1000, EMPTY takes nothing, so the big
    // file starts at 1010 too, and 1010 + 30d40 puts LAST at 31d50.
    EXPECT_EQ(outcome.out,
              "ALPHA.TXT      start=    1000 size=      10\n"
              "EMPTY          start=    1010 size=       0\n"
              "ABCDEFGHI.BN   start=    1010 size=   30d40\n"
              "LAST           start=   31d50 size=       5\n");
    EXPECT_EQ(outcome.err,
              "parex: \"ALPHA.TXT\": 13 bytes stored in 16; unpacking gives the padding back\n");
    // The builder takes each name in two parts; the one with nine letters before its dot is split
    // after the eighth. Comparing inside EXPECT_TRUE keeps a mismatch from printing 200000 bytes.
    EXPECT_TRUE(contents(archive) == builder::make_archive({{"ALPHA", ".TXT", alpha},
                                                            {"EMPTY", "", ""},
                                                            {"ABCDEFGH", "I.BN", big},
                                                            {"LAST", "", last}}));
    EXPECT_EQ(scratch.names(),
              (std::set<std::string>{"alpha.txt", "empty", "big.bin", "last", "OUT.PAR"}));
  }
}

// Every refusal names the file and why, with the status for it, before
// anything is written: the old archive stays and no temporary file is left.
TEST(CreateArchive, RefusesWithOneLineAndLeavesTheArchiveAsItWas) {
  ScratchFolder scratch("parex-packer");
  scratch.put("a", "1");
  scratch.put("b", "2");
  const std::string old = builder::make_archive({{"OLD", "", "an old archive"}});
  scratch.put("OUT.PAR", old);
  fs::create_directory(scratch.folder / "folder");
  const std::string a = scratch.path("a"), b = scratch.path("b");
  const std::string missing = scratch.path("missing"), folder = scratch.path("folder");
  const std::string archive = scratch.path("OUT.PAR");
  // Every entry has the stored name "A", so the second already repeats the first. The expected
  // line still speaks of the count and names `b`, the path of the 256th alone, so the count has to
  // be checked before the names.
  std::vector<PackedFile> too_many(256, PackedFile{a.c_str(), "A"});
  too_many[255].path = b.c_str();

  struct Case {
    std::vector<PackedFile> files;
    std::string archive;
    int status;
    std::string named;  // the path the line names
    std::string what;
  };
  // Only the folder given as the archive's path ends with kExitWriteFailure; the other refusals
  // end with kExitOpenFailure. The long name has 13 bytes, one more than fits.
  const Case cases[] = {
      {{{a.c_str(), "A"}, {missing.c_str(), "M"}},
       archive,
       kExitOpenFailure,
       missing,
       "cannot be opened: No such file or directory"},
      {{{folder.c_str(), "F"}}, archive, kExitOpenFailure, folder, "not a regular file"},
      {{{a.c_str(), "A"}, {archive.c_str(), "OUT.PAR"}},
       archive,
       kExitOpenFailure,
       archive,
       "is the archive being written"},
      {{{a.c_str(), "ABCDEFGHIJKLM"}},
       archive,
       kExitOpenFailure,
       a,
       "its stored name is longer than 12 bytes"},
      {{{a.c_str(), "A B"}},
       archive,
       kExitOpenFailure,
       a,
       "its stored name holds a space, which no record can hold"},
      {{{a.c_str(), ""}}, archive, kExitOpenFailure, a, "its stored name would be empty"},
      {{{a.c_str(), ".."}},
       archive,
       kExitOpenFailure,
       a,
       "its stored name is not a plain file name; unpacking would refuse it"},
      {{{a.c_str(), "X"}, {b.c_str(), "X"}},
       archive,
       kExitOpenFailure,
       b,
       "its stored name repeats an earlier one; unpacking would replace that file"},
      {too_many, archive, kExitOpenFailure, b, "one file more than the 255 an archive holds"},
      {{{a.c_str(), "A"}}, folder, kExitWriteFailure, folder, "not a regular file; not replaced"},
      {{{b.c_str(), "B"}},
       a,
       kExitOpenFailure,
       a,
       "not an archive of this kind; --force replaces it"},
      {{{a.c_str(), "A"}},
       scratch.path("nowhere/OUT.PAR"),
       kExitOpenFailure,
       scratch.path("nowhere/OUT.PAR"),
       "cannot be created: No such file or directory"},
      {{{b.c_str(), "B"}},
       a + "/",
       kExitOpenFailure,
       a + "/",
       "cannot be created: Not a directory"},
      {{{b.c_str(), "B"}},
       "",
       kExitOpenFailure,
       "",
       "cannot be created: No such file or directory"},
  };
  // The cases share one folder, so each must leave it untouched for the next. `a` is checked as
  // well because it serves as the archive's path in one case.
  for (const Case& c : cases) {
    const Outcome outcome = run(request_for(c.archive, c.files));
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_EQ(outcome.err, line(c.named, c.what));
    EXPECT_EQ(outcome.out, "") << c.what;
    EXPECT_TRUE(contents(archive) == old) << c.what;
    EXPECT_EQ(contents(a), "1") << c.what;
    EXPECT_EQ(scratch.names(), (std::set<std::string>{"a", "b", "OUT.PAR", "folder"})) << c.what;
  }
  // --force replaces the file that is no archive all the same.
  const std::vector<PackedFile> file_b = {{b.c_str(), "B"}};
  // Repeats the refused case of packing `b` over `a` with only the flag changed. It comes after
  // the loop because it overwrites `a`, which the cases need to hold "1".
  CreateRequest forced = request_for(a, file_b);
  forced.replace_any_file = true;
  EXPECT_EQ(run(forced).status, kExitSuccess);
  EXPECT_TRUE(contents(a) == builder::make_archive({{"B", "", "2"}}));
}

// A write that fails halfway (here at a file-size limit) ends the run with
// status 2; the old archive stays and the temporary file is gone.
TEST(CreateArchive, AFailedWriteLeavesTheArchiveAsItWas) {
  for (const CopyMethod method : kBothMethods) {
    ScratchFolder scratch("parex-packer");
    scratch.put("big", patterned(100000, 3));
    const std::string old = builder::make_archive({{"OLD", "", "an old archive"}});
    scratch.put("OUT.PAR", old);
    const std::string big = scratch.path("big"), archive = scratch.path("OUT.PAR");
    const std::string err_path = scratch.path("err");
    const std::vector<PackedFile> files = {{big.c_str(), "BIG"}};

    // The file-size limit applies to a whole process, and a lowered hard limit cannot normally be
    // raised again, so the run that meets it gets a process of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // 50000 is half of the 100000 bytes to pack, so the write fails midway. SIGXFSZ would kill
      // the child by default; with it ignored, the write returns the error "File too large" and
      // the packer can clean up.
      const struct rlimit limit = {50000, 50000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, SIG_IGN);
      // The parent cannot see the child's memory, so the messages go through a file that it reads
      // afterwards.
      std::FILE* out = std::fopen("/dev/null", "w");
      std::FILE* err = std::fopen(err_path.c_str(), "w");
      const int status = create_archive(request_for(archive, files, method), ListingForm::kText,
                                        Console{out, err, false});
      // _exit does not flush stdio buffers, so the messages must reach the file here. It also
      // skips destructors and exit handlers, leaving the scratch folder and the test's state to
      // the parent.
      std::fclose(err);
      ::_exit(status);
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    // WEXITSTATUS means something only after a normal exit; a child killed by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), kExitWriteFailure);
    EXPECT_EQ(contents(err_path), line(archive, "cannot be written: File too large"));
    EXPECT_TRUE(contents(archive) == old);
    // "err" is the child's message file, not something the packer left.
    EXPECT_EQ(scratch.names(), (std::set<std::string>{"big", "OUT.PAR", "err"}));
  }
}

}  // namespace
}  // namespace parex

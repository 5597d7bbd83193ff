// Tests of libparex through its C interface alone, linked against the shared
// library as a program outside the project would be: what it reads against
// a reading of its own (fuzz/reference_scan.h), from a path, a descriptor
// and memory alike, what it unpacks and refuses against the program's rules,
// what it packs, the detail of each failure, and threads at once. Every
// archive comes from the builder; the process writes under a file-size
// limit, so an entry that runs far past an archive's end cannot fill the
// disk.
#include "parex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.h"
#include "reference_scan.h"
#include "unit_scratch.h"

namespace parex {
namespace {

namespace fs = std::filesystem;
using builder::make_archive;
using builder::make_record;

// Set before any test writes: a write past 64 MiB fails instead of ending
// the process.
const bool file_size_limited = [] {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{64 << 20, 64 << 20};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}();

std::string contents(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(builder::read_file(path, &bytes)) << path;
  return bytes;
}

// Most bytes of an entry that a test reads and compares whole: an entry
// that a file reading as no archive claims may run to 2 GiB.
constexpr std::size_t kChecked = 1 << 18;

// The `count` bytes that unpacking writes from byte `from` of the archive:
// the archive's, 0xFF past its end.
std::string expected_bytes(const std::string& archive, std::uint64_t from, std::uint64_t count) {
  std::string bytes;
  for (std::uint64_t at = from; at < from + count; ++at) {
    bytes += at < archive.size() ? archive[at] : '\xFF';
  }
  return bytes;
}

// An entry to fill, its size set as the header asks.
parex_entry sized_entry() {
  parex_entry entry{};
  entry.struct_size = sizeof entry;
  return entry;
}

// How many bytes unpacking writes for the entry.
std::uint64_t bytes_of(const parex_entry& entry) {
  return entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0;
}

// `prefix` and the decimal digits of `number` (GCC 12 warns falsely about
// the concatenation of a short literal and a string).
std::string numbered(const char* prefix, int number) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%d", prefix, number);
  return text;
}

std::string entry_name(const parex_entry& entry) {
  return std::string(reinterpret_cast<const char*>(entry.name), entry.name_length);
}

// Reads entry `index` in pieces of `piece` bytes, up to its end or kChecked
// bytes.
std::string read_entry(parex_archive* archive, std::size_t index, std::size_t piece) {
  std::string bytes;
  std::vector<char> buffer(piece);
  while (bytes.size() < kChecked) {
    const std::int64_t got = parex_read(archive, index, bytes.size(), buffer.data(), piece);
    EXPECT_GE(got, 0) << parex_strerror(static_cast<int>(got));
    if (got <= 0) return bytes;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return bytes.substr(0, kChecked);
}

std::string patterned(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + seed + i / 251);
  return bytes;
}

// A directory block of `records` (16 bytes each), padded with 0x00 to 4096
// bytes, then `data`.
std::string raw_archive(const std::vector<std::string>& records, const std::string& data) {
  std::string block;
  for (const std::string& record : records) block += record;
  block.resize(4096, '\0');
  return block + data;
}

struct ReadCase {
  const char* what;
  std::string bytes;
};

// The ways a caller hands the library an archive.
enum class Opening { kPath, kDescriptor, kMemory };

const char* opening_name(Opening way) {
  switch (way) {
    case Opening::kPath:
      return "opened by its path";
    case Opening::kDescriptor:
      return "opened on a descriptor";
    case Opening::kMemory:
      break;
  }
  return "opened in memory";
}

constexpr Opening kOpenings[] = {Opening::kPath, Opening::kDescriptor, Opening::kMemory};

// Opens the archive at `path`, which holds `bytes`, `way`: on a descriptor
// that is closed again at once (the library holds its own), or on `bytes`
// in place, which the caller keeps alive until parex_close.
int open_archive(Opening way, const std::string& path, const std::string& bytes,
                 parex_archive** archive) {
  switch (way) {
    case Opening::kPath:
      return parex_open(path.c_str(), archive);
    case Opening::kDescriptor: {
      const int fd = ::open(path.c_str(), O_RDONLY);
      const int status = parex_open_fd(fd, archive);
      if (fd >= 0) ::close(fd);
      return status;
    }
    case Opening::kMemory:
      break;
  }
  return parex_open_memory(bytes.data(), bytes.size(), archive);
}

// Each case with each way of opening it.
std::vector<std::pair<ReadCase, Opening>> every_opening(const std::vector<ReadCase>& cases) {
  std::vector<std::pair<ReadCase, Opening>> all;
  for (const ReadCase& test : cases) {
    for (const Opening way : kOpenings) all.emplace_back(test, way);
  }
  return all;
}

// Archives of every shape the scan meets.
std::vector<ReadCase> read_cases() {
  std::string data(8000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 97);
  const std::string full_directory = [&] {
    std::vector<std::string> records;
    for (int k = 0; k < 256; ++k) {
      records.push_back(make_record(numbered("F", k), "", 0x100 + static_cast<unsigned>(k)));
    }
    return raw_archive(records, data);
  }();
  return {
      {"the builder's sample of four files",
       make_archive({{"HELLO", ".TXT", std::string(32, 'h')},
                     {"NUMBERS", ".BIN", data.substr(0, 1024)},
                     {"EMPTY", "", ""},
                     {"LAST", "", "runs to the end, 25 bytes"}})},
      {"an entry that runs past the end and one wholly past it",
       raw_archive({make_record("INSIDE", "", 0x100), make_record("ACROSS", ".BIN", 0x101),
                    make_record("BEYOND", "", 0x200), make_record("", "", 0x210)},
                   data.substr(0, 40))},
      {"sizes of zero and below, and a start field that wraps",
       raw_archive({make_record("ZERO", "", 0x110), make_record("NEGATIVE", "", 0x110),
                    make_record("BACK", "", 0x100), make_record("WRAP", "", 0x10000100)},
                   data.substr(0, 300))},
      {"names cut at a 0x00 or a space, and a full 12 bytes",
       raw_archive({make_record(std::string("AB\0CD", 5), ".X", 0x100),
                    make_record("TWELVEBY", "TES!", 0x101), make_record("SP ACE", "E XT", 0x102),
                    make_record("\x83\x5C\x93\xFA", "\xFF", 0x103)},
                   data.substr(0, 100))},
      {"a file that ends inside its directory",
       raw_archive(
           {make_record("A", "", 0x100), make_record("B", "", 0x101), make_record("C", "", 0x102)},
           "")
           .substr(0, 40)},
      {"a directory bounded by record 0's start field",
       raw_archive({make_record("FIRST", "", 0x2), make_record("SECOND", "", 0x100),
                    make_record("OUTSIDE", "", 0x101)},
                   data.substr(0, 64))},
      {"255 entries without an end record", full_directory},
      {"an empty file", ""},
      {"a text file", "This is a plain text file and no archive at all.\n" + data},
  };
}

// Every archive lists as the reference reading does, and every entry reads
// back the bytes unpacking writes, whole, in pieces and from any offset, and
// hashes to the same value, however it was opened: by its path, on a
// descriptor, or in memory (short and hostile buffers among them: one that
// ends inside its directory, entries past its end, a text).
TEST(LibraryReading, EntriesAndBytesMatchTheReferenceReading) {
  for (const auto& [test, way] : every_opening(read_cases())) {
    SCOPED_TRACE(test.what);
    SCOPED_TRACE(opening_name(way));
    ScratchFolder scratch("parex-library");
    const std::string path = scratch.put("A.PAR", test.bytes);
    parex_archive* archive = nullptr;
    ASSERT_EQ(open_archive(way, path, test.bytes, &archive), PAREX_OK);
    parex_archive* by_path = nullptr;
    ASSERT_EQ(parex_open(path.c_str(), &by_path), PAREX_OK);
    const std::vector<fuzz::ReferenceEntry> reference =
        fuzz::reference_scan(test.bytes, static_cast<std::uint32_t>(test.bytes.size()));
    ASSERT_EQ(parex_count(archive), reference.size());
    for (std::size_t k = 0; k < reference.size(); ++k) {
      SCOPED_TRACE(numbered("entry ", static_cast<int>(k)));
      parex_entry entry = sized_entry();
      ASSERT_EQ(parex_entry_at(archive, k, &entry), PAREX_OK);
      EXPECT_EQ(entry_name(entry), reference[k].name);
      EXPECT_EQ(entry.start, reference[k].start);
      EXPECT_EQ(entry.size, reference[k].size);
      const std::uint64_t total = bytes_of(entry), end = entry.start + total;
      const std::uint64_t length = test.bytes.size();
      EXPECT_EQ(entry.past_end,
                end <= length ? 0 : end - std::max<std::uint64_t>(entry.start, length));
      const std::string expected =
          expected_bytes(test.bytes, entry.start, std::min<std::uint64_t>(total, kChecked));
      EXPECT_TRUE(read_entry(archive, k, 1 << 20) == expected);
      EXPECT_TRUE(read_entry(archive, k, 777) == expected);
      if (total > 5) {
        char tail[8];
        ASSERT_EQ(parex_read(archive, k, total - 5, tail, sizeof tail), 5);
        EXPECT_EQ(std::string(tail, 5), expected_bytes(test.bytes, end - 5, 5));
      }
      if (total <= kChecked) {
        char hex[PAREX_HASH_TEXT_CAPACITY], by_path_hex[PAREX_HASH_TEXT_CAPACITY];
        ASSERT_EQ(parex_hash(archive, k, "sha1", hex, sizeof hex), PAREX_OK);
        ASSERT_EQ(parex_hash(by_path, k, "sha1", by_path_hex, sizeof by_path_hex), PAREX_OK);
        EXPECT_STREQ(hex, by_path_hex);
      }
    }
    parex_entry past = sized_entry();
    EXPECT_EQ(parex_entry_at(archive, reference.size(), &past), PAREX_E_INVALID);
    char byte;
    EXPECT_EQ(parex_read(archive, reference.size(), 0, &byte, 1), PAREX_E_INVALID);
    parex_close(by_path);
    parex_close(archive);
  }
}

// What parex_read gives is what parex_extract writes into the entry's file,
// however the archive was opened.
TEST(LibraryReading, ReadGivesWhatExtractWrites) {
  for (const auto& [test, way] : every_opening(read_cases())) {
    SCOPED_TRACE(test.what);
    SCOPED_TRACE(opening_name(way));
    ScratchFolder scratch("parex-library");
    const std::string path = scratch.put("A.PAR", test.bytes);
    parex_archive* archive = nullptr;
    ASSERT_EQ(open_archive(way, path, test.bytes, &archive), PAREX_OK);
    std::set<std::string> written;
    for (std::size_t k = 0; k < parex_count(archive); ++k) {
      parex_entry entry = sized_entry();
      ASSERT_EQ(parex_entry_at(archive, k, &entry), PAREX_OK);
      const std::string name = entry_name(entry);
      // Later entries of a name replace earlier ones; refused names are
      // another test's, and so are entries too long to compare.
      if (!fuzz::reference_plain_name(name) || bytes_of(entry) > kChecked ||
          !written.insert(name).second) {
        continue;
      }
      ASSERT_EQ(parex_extract(archive, k, scratch.path("out").c_str(), PAREX_FORCE), PAREX_OK)
          << name;
      EXPECT_TRUE(contents(scratch.path("out/" + name)) == read_entry(archive, k, 1 << 20)) << name;
    }
    parex_close(archive);
  }
}

struct ReadPiece {
  std::uint64_t offset;
  std::size_t length;
  std::int64_t got;  ///< what parex_read returns
};

// parex_read writes only what it returns, within the entry and within the
// caller's length, whatever the two ask (a buffer of exactly `length` bytes
// in the sanitized build, which sees a byte past it; guard bytes after what
// was read otherwise), and returns 0 without touching the buffer where
// there is nothing to read: from the entry's end on, for any offset up to
// the largest, and with no buffer at all for a length of 0.
TEST(LibraryReading, WritesOnlyWithinTheEntryAndTheBuffer) {
  ScratchFolder scratch("parex-library");
  const std::string big = patterned(200000, 3);
  const std::string path =
      scratch.put("A.PAR", make_archive({{"BIG", ".BIN", big}, {"E", "", ""}}));
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
  constexpr std::uint64_t kLast = UINT64_MAX;
  const ReadPiece pieces[] = {
      {0, 1, 1},
      {0, 200000, 200000},
      {0, 1 << 20, 200000},
      {100, 37, 37},
      {199999, 4096, 1},
      {200000, 4096, 0},
      {200001, 1, 0},
      {kLast, 4096, 0},
      {kLast - 5, 4096, 0},
      {kLast - 199990, 4096, 0},
      {1u << 31, 4096, 0},
      {3, 0, 0},
  };
  constexpr std::size_t kGuard = 64;
  for (const ReadPiece& piece : pieces) {
    SCOPED_TRACE(std::to_string(piece.offset) + " " + std::to_string(piece.length));
    std::vector<unsigned char> exact(piece.length);
    EXPECT_EQ(parex_read(archive, 0, piece.offset, exact.data(), exact.size()), piece.got);
    std::vector<unsigned char> guarded(piece.length + kGuard, 0xA5);
    ASSERT_EQ(parex_read(archive, 0, piece.offset, guarded.data(), piece.length), piece.got);
    const auto got = static_cast<std::size_t>(piece.got);
    if (got > 0) {
      EXPECT_TRUE(std::memcmp(guarded.data(), big.data() + piece.offset, got) == 0);
      EXPECT_TRUE(std::memcmp(exact.data(), big.data() + piece.offset, got) == 0);
    }
    EXPECT_EQ(std::count(guarded.begin() + static_cast<std::ptrdiff_t>(got), guarded.end(), 0xA5),
              static_cast<std::ptrdiff_t>(guarded.size() - got));
  }
  // Nothing to read, no buffer: 0 for an entry, an empty one and an offset
  // past the end; a null buffer with a length is the caller's mistake.
  EXPECT_EQ(parex_read(archive, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(parex_read(archive, 0, 100, nullptr, 0), 0);
  EXPECT_EQ(parex_read(archive, 1, 0, nullptr, 0), 0);
  EXPECT_EQ(parex_read(archive, 0, kLast, nullptr, 0), 0);
  EXPECT_EQ(parex_read(archive, 0, 0, nullptr, 1), PAREX_E_INVALID);
  EXPECT_EQ(parex_read(archive, 1, 0, nullptr, 1), PAREX_E_INVALID);
  EXPECT_EQ(parex_read(nullptr, 0, 0, nullptr, 0), PAREX_E_INVALID);
  parex_close(archive);
}

// Runs `work` with standard output and standard error on files of their
// own; returns what was written to them.
template <typename Work>
std::string standard_streams_during(Work work) {
  std::fflush(stdout);
  std::fflush(stderr);
  const CapturedStream caught;
  const int out = ::dup(1), err = ::dup(2);
  ::dup2(::fileno(caught.stream), 1);
  ::dup2(::fileno(caught.stream), 2);
  work();
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(out, 1);
  ::dup2(err, 2);
  ::close(out);
  ::close(err);
  return caught.text();
}

struct Refusal {
  const char* what;
  std::string name;  ///< the entry's name
  unsigned flags;
  int status;
};

// An entry is refused by the program's rules: names that leave the folder
// or that a command line would read as an option, a link, a folder or the
// archive itself at the name, and a file that reads as no archive. Nothing
// is created, nothing that stood there changes, and nothing is written to
// the standard streams.
TEST(LibraryExtract, RefusesWhatUnpackingRefuses) {
  const std::vector<Refusal> refusals = {
      {"a name with a slash", "A/B", 0, PAREX_E_REFUSED_NAME},
      {"a name with a backslash", "A\\B", 0, PAREX_E_REFUSED_NAME},
      {"a name with a colon", "C:B", 0, PAREX_E_REFUSED_NAME},
      {"the parent folder", "..", 0, PAREX_E_REFUSED_NAME},
      {"a name that reads as an option", "-c", 0, PAREX_E_REFUSED_NAME},
      {"a name that reads as an option, decoded", "--force", PAREX_UNICODE, PAREX_E_REFUSED_NAME},
      {"a link at the name", "LINK", 0, PAREX_E_CANNOT_CREATE},
      {"a link at the name, kept", "LINK", PAREX_NO_CLOBBER, PAREX_E_KEPT},
      {"a folder at the name", "FOLDER", 0, PAREX_E_CANNOT_CREATE},
      {"the archive itself", "A.PAR", 0, PAREX_E_CANNOT_CREATE},
      {"a file that exists, kept", "KEPT", PAREX_NO_CLOBBER, PAREX_E_KEPT},
  };
  for (const Refusal& test : refusals) {
    SCOPED_TRACE(test.what);
    ScratchFolder scratch("parex-library");
    const std::string data = "the entry's bytes";
    const std::string bytes =
        raw_archive({make_record(test.name.substr(0, 8),
                                 test.name.size() > 8 ? test.name.substr(8) : "", 0x100)},
                    data);
    const std::string path = scratch.put("A.PAR", bytes);
    const std::string victim = scratch.put("victim", "private");
    fs::create_symlink(victim, scratch.path("LINK"));
    fs::create_directory(scratch.path("FOLDER"));
    scratch.put("KEPT", "kept as it was");
    const std::set<std::string> before = scratch.names();
    parex_archive* archive = nullptr;
    ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
    ASSERT_EQ(parex_count(archive), 1u);
    int status = PAREX_OK;
    const std::string streams = standard_streams_during(
        [&] { status = parex_extract(archive, 0, scratch.folder.c_str(), test.flags); });
    EXPECT_EQ(status, test.status) << parex_strerror(status);
    EXPECT_EQ(streams, "");
    parex_close(archive);
    EXPECT_EQ(scratch.names(), before);
    EXPECT_EQ(contents(path), bytes);
    EXPECT_EQ(contents(victim), "private");
    EXPECT_TRUE(fs::is_symlink(scratch.path("LINK")));
    EXPECT_EQ(contents(scratch.path("KEPT")), "kept as it was");
  }
}

// A file whose entries would write more than it holds reads as no archive:
// refused before anything is made, the folder included, unless forced.
TEST(LibraryExtract, GarbageGuardHoldsUnlessForced) {
  ScratchFolder scratch("parex-library");
  // OVERLAP and AGAIN both cover the same 8 KiB: 16 KiB from a 12 KiB file.
  const std::string data(8192, 'x');
  const std::string path = scratch.put(
      "A.PAR", raw_archive({make_record("OVERLAP", "", 0x100), make_record("BACK", "", 0x300),
                            make_record("AGAIN", "", 0x100)},
                           data));
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
  ASSERT_EQ(parex_count(archive), 3u);
  const std::string out = scratch.path("out");
  EXPECT_EQ(parex_extract(archive, 0, out.c_str(), 0), PAREX_E_NOT_ARCHIVE);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(parex_extract(archive, 0, out.c_str(), PAREX_FORCE), PAREX_OK);
  EXPECT_EQ(parex_extract(archive, 2, out.c_str(), PAREX_FORCE), PAREX_OK);
  EXPECT_EQ(contents(out + "/OVERLAP"), data);
  EXPECT_EQ(contents(out + "/AGAIN"), data);
  parex_close(archive);
}

// A name that begins with '-' is created only with PAREX_FORCE, as only
// --force unpacks it: a later `parex *` in the folder would read it as an
// option.
TEST(LibraryExtract, NameThatReadsAsAnOptionOnlyWhenForced) {
  ScratchFolder scratch("parex-library");
  const std::string path = scratch.put("A.PAR", make_archive({{"-c", "", "dash"}}));
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
  EXPECT_EQ(parex_extract(archive, 0, scratch.folder.c_str(), PAREX_NO_CLOBBER),
            PAREX_E_REFUSED_NAME);
  EXPECT_FALSE(fs::exists(scratch.path("-c")));
  EXPECT_EQ(parex_extract(archive, 0, scratch.folder.c_str(), PAREX_FORCE), PAREX_OK);
  EXPECT_EQ(contents(scratch.path("-c")), "dash");
  parex_close(archive);
}

// Without PAREX_NO_CLOBBER an existing file takes the entry's bytes; under
// PAREX_UNICODE the file has the name's UTF-8 form, without it the stored
// bytes; no folder is the current one.
TEST(LibraryExtract, ReplacesAndNamesFilesAsUnpackingDoes) {
  ScratchFolder scratch("parex-library");
  const std::string path = scratch.put("A.PAR", make_archive({{"OLD", ".TXT", std::string(16, 'n')},
                                                              {"\x93\xFA\x96\x7B", "", "jp"}}));
  const std::string old = scratch.put("OLD.TXT", "an older and longer text than the entry's");
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
  EXPECT_EQ(parex_extract(archive, 0, scratch.folder.c_str(), 0), PAREX_OK);
  EXPECT_EQ(contents(old), std::string(16, 'n'));
  EXPECT_EQ(parex_extract(archive, 1, scratch.folder.c_str(), PAREX_UNICODE), PAREX_OK);
  EXPECT_EQ(contents(scratch.path("\xE6\x97\xA5\xE6\x9C\xAC")), "jp");
  const fs::path home = fs::current_path();
  fs::current_path(scratch.folder);
  EXPECT_EQ(parex_extract(archive, 1, nullptr, 0), PAREX_OK);
  fs::current_path(home);
  EXPECT_EQ(contents(scratch.path("\x93\xFA\x96\x7B")), "jp");
  EXPECT_EQ(parex_extract(nullptr, 0, nullptr, 0), PAREX_E_INVALID);
  EXPECT_EQ(parex_extract(archive, 2, nullptr, 0), PAREX_E_INVALID);
  EXPECT_EQ(parex_extract(archive, 0, nullptr, 8), PAREX_E_INVALID);
  parex_close(archive);
}

// A file that parex_extract replaces keeps its extended attributes, as one
// that unpacking replaces does: the same path through the engine. It is a
// new file: the old one, held open, keeps its own number.
TEST(LibraryExtract, ReplacedFileKeepsItsAttributes) {
  ScratchFolder scratch("parex-library");
  const std::string path =
      scratch.put("A.PAR", make_archive({{"OLD", ".TXT", std::string(16, 'n')}}));
  const std::string old = scratch.put("OLD.TXT", "older");
  if (::setxattr(old.c_str(), "user.kept", "yes", 3, 0) != 0) {
    GTEST_SKIP() << "the scratch folder keeps no user attributes: " << std::strerror(errno);
  }
  const int held = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
  EXPECT_EQ(parex_extract(archive, 0, scratch.folder.c_str(), 0), PAREX_OK);
  parex_close(archive);
  EXPECT_EQ(contents(old), std::string(16, 'n'));
  struct stat before {};
  struct stat after {};
  ASSERT_EQ(::fstat(held, &before), 0);
  ::close(held);
  ASSERT_EQ(::stat(old.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  char value[8] = {};
  EXPECT_EQ(::getxattr(old.c_str(), "user.kept", value, sizeof value), 3);
  EXPECT_EQ(std::string(value, 3), "yes");
}

// What parex_create writes is the builder's layout of the same files, and
// it opens, lists and reads back as such: files that are no multiple of
// 16, an empty one, one of several copy blocks, and no file at all.
TEST(LibraryCreate, WritesTheLayoutAndOpensAgain) {
  ScratchFolder scratch("parex-library");
  const std::string alpha = patterned(13, 1), big = patterned(200000, 2), last = "tail!";
  const std::vector<std::string> paths = {scratch.put("ALPHA.TXT", alpha), scratch.put("EMPTY", ""),
                                          scratch.put("ABCDEFGHI.BN", big),
                                          scratch.put("LAST", last)};
  const char* files[] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str()};
  const std::string path = scratch.put("NEW.PAR", make_archive({{"OLD", "", "an old archive"}}));
  ASSERT_EQ(parex_create(path.c_str(), files, 4, 0), PAREX_OK);
  const std::string written = contents(path);
  EXPECT_TRUE(written == make_archive({{"ALPHA", ".TXT", alpha},
                                       {"EMPTY", "", ""},
                                       {"ABCDEFGH", "I.BN", big},
                                       {"LAST", "", last}}));
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
  ASSERT_EQ(parex_count(archive), 4u);
  const std::string names[] = {"ALPHA.TXT", "EMPTY", "ABCDEFGHI.BN", "LAST"};
  const std::string padded[] = {alpha + std::string(3, '\0'), "", big, last};
  for (std::size_t k = 0; k < 4; ++k) {
    parex_entry entry = sized_entry();
    ASSERT_EQ(parex_entry_at(archive, k, &entry), PAREX_OK);
    EXPECT_EQ(entry_name(entry), names[k]);
    EXPECT_EQ(entry.past_end, 0u);
    EXPECT_TRUE(read_entry(archive, k, 1 << 20) == padded[k]) << names[k];
  }
  parex_close(archive);

  ASSERT_EQ(parex_create(path.c_str(), nullptr, 0, 0), PAREX_OK);
  EXPECT_EQ(contents(path), std::string(4096, '\0'));
  ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
  EXPECT_EQ(parex_count(archive), 0u);
  parex_close(archive);
}

// PAREX_UNICODE stores a UTF-8 name in code page 932, which decodes and
// unpacks back to the name given.
TEST(LibraryCreate, UnicodeNamesComeBackExactly) {
  ScratchFolder scratch("parex-library");
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // 日本.txt
  const std::string file = scratch.put(name, "nihon");
  const char* files[] = {file.c_str()};
  const std::string path = scratch.path("JP.PAR");
  ASSERT_EQ(parex_create(path.c_str(), files, 1, PAREX_UNICODE), PAREX_OK);
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
  parex_entry entry = sized_entry();
  ASSERT_EQ(parex_entry_at(archive, 0, &entry), PAREX_OK);
  EXPECT_EQ(entry_name(entry), "\x93\xFA\x96\x7B.txt");
  char text[PAREX_NAME_TEXT_CAPACITY];
  std::size_t written = 0;
  ASSERT_EQ(parex_decode_name(entry.name, entry.name_length, text, sizeof text, &written),
            PAREX_OK);
  EXPECT_EQ(std::string(text, written), name);
  EXPECT_EQ(text[written], '\0');
  ASSERT_EQ(parex_extract(archive, 0, scratch.path("out").c_str(), PAREX_UNICODE), PAREX_OK);
  EXPECT_EQ(contents(scratch.path("out/" + name)), "nihon");
  parex_close(archive);
}

struct CreateRefusal {
  const char* what;
  std::vector<std::string> files;  ///< paths in the scratch folder, or as they stand
  std::string archive;             ///< in the scratch folder
  unsigned flags;
  int status;
};

// parex_create refuses what -c refuses, by a status of its own, and leaves
// whatever stood at the archive's path as it was (an archive, which it may
// replace, so that each case's own refusal shows), with no temporary file.
TEST(LibraryCreate, RefusesAndLeavesTheArchiveAlone) {
  std::vector<std::string> too_many;
  for (int k = 0; k < 256; ++k) too_many.push_back(numbered("many/F", k));
  const std::vector<CreateRefusal> refusals = {
      {"a file that is missing", {"a", "missing"}, "OLD.PAR", 0, PAREX_E_CANNOT_OPEN},
      {"a folder to store", {"a", "folder"}, "OLD.PAR", 0, PAREX_E_CANNOT_OPEN},
      {"the archive among the files", {"a", "OLD.PAR"}, "OLD.PAR", 0, PAREX_E_CANNOT_OPEN},
      {"a name with a space", {"a b"}, "OLD.PAR", 0, PAREX_E_REFUSED_NAME},
      {"a name of 13 bytes", {"ABCDEFGHIJKLM"}, "OLD.PAR", 0, PAREX_E_REFUSED_NAME},
      {"a name that repeats", {"a", "folder/a"}, "OLD.PAR", 0, PAREX_E_REFUSED_NAME},
      {"a name of the parent folder", {"folder/.."}, "OLD.PAR", 0, PAREX_E_REFUSED_NAME},
      {"256 files", too_many, "OLD.PAR", 0, PAREX_E_DOES_NOT_FIT},
      {"a name without an exact code page 932 form",
       {"a\xE2\x80\xBE"
        "b"},
       "OLD.PAR",
       PAREX_UNICODE,
       PAREX_E_NO_EXACT_NAME},
      {"a folder at the archive's path", {"a"}, "folder", 0, PAREX_E_CANNOT_CREATE},
      {"an archive in a missing folder", {"a"}, "missing/NEW.PAR", 0, PAREX_E_CANNOT_CREATE},
      {"a path that ends in a slash", {"a"}, "missing/", 0, PAREX_E_CANNOT_CREATE},
      {"a path that ends in a slash, forced",
       {"a"},
       "missing/",
       PAREX_FORCE,
       PAREX_E_CANNOT_CREATE},
      {"a text file at the archive's path", {"a"}, "a b", 0, PAREX_E_NOT_ARCHIVE},
      {"a flag of unpacking only", {"a"}, "OLD.PAR", PAREX_NO_CLOBBER, PAREX_E_INVALID},
  };
  for (const CreateRefusal& test : refusals) {
    SCOPED_TRACE(test.what);
    ScratchFolder scratch("parex-library");
    scratch.put("a", "alpha");
    scratch.put("a b", "spaced");
    scratch.put("ABCDEFGHIJKLM", "long");
    scratch.put(
        "a\xE2\x80\xBE"
        "b",
        "overline");
    fs::create_directory(scratch.path("folder"));
    scratch.put("folder/a", "another alpha");
    fs::create_directory(scratch.path("many"));
    for (int k = 0; k < 256; ++k) scratch.put(numbered("many/F", k), "");
    const std::string old_bytes = make_archive({{"OLD", "", "an old archive"}});
    const std::string old = scratch.put("OLD.PAR", old_bytes);
    const std::set<std::string> before = scratch.names();
    std::vector<std::string> paths;
    std::vector<const char*> files;
    for (const std::string& file : test.files) paths.push_back(scratch.path(file));
    for (const std::string& file : paths) files.push_back(file.c_str());
    int status = PAREX_OK;
    const std::string streams = standard_streams_during([&] {
      status =
          parex_create(scratch.path(test.archive).c_str(), files.data(), files.size(), test.flags);
    });
    EXPECT_EQ(status, test.status) << parex_strerror(status);
    EXPECT_EQ(streams, "");
    EXPECT_EQ(scratch.names(), before);
    EXPECT_TRUE(contents(old) == old_bytes);
    EXPECT_EQ(contents(scratch.path("a b")), "spaced");
  }
  // PAREX_FORCE replaces what is no archive, as --force does.
  ScratchFolder scratch("parex-library");
  const std::string text = scratch.put("notes.txt", "a text file, not an archive\n");
  const std::string stored = scratch.put("A", "stored");
  const char* files[] = {stored.c_str()};
  ASSERT_EQ(parex_create(text.c_str(), files, 1, 0), PAREX_E_NOT_ARCHIVE);
  ASSERT_EQ(parex_create(text.c_str(), files, 1, PAREX_FORCE), PAREX_OK);
  EXPECT_TRUE(contents(text) == make_archive({{"A", "", "stored"}}));
  EXPECT_EQ(parex_create(nullptr, nullptr, 0, 0), PAREX_E_INVALID);
  // An empty path names no file: nothing can be created, and nothing is,
  // not even a temporary file in the current directory.
  const std::set<std::string> before = scratch.names();
  const fs::path home = fs::current_path();
  fs::current_path(scratch.folder);
  EXPECT_EQ(parex_create("", files, 1, 0), PAREX_E_CANNOT_CREATE);
  EXPECT_EQ(parex_create("", files, 1, PAREX_FORCE), PAREX_E_CANNOT_CREATE);
  fs::current_path(home);
  EXPECT_EQ(scratch.names(), before);
  const char* missing[] = {nullptr};
  EXPECT_EQ(parex_create("X.PAR", missing, 1, 0), PAREX_E_INVALID);
}

// Two threads, each with a handle of its own, pack, list, read, decode and
// unpack at the same time, and each gets exactly its own files back: no
// buffer, converter or packing state is shared between them.
TEST(LibraryThreads, TwoHandlesInTwoThreadsShareNothing) {
  ScratchFolder scratch("parex-library");
  struct Work {
    std::string folder;
    std::vector<std::string> names;  ///< UTF-8
    std::vector<std::string> data;
    bool ok = true;
  };
  Work works[2];
  const std::vector<std::vector<std::string>> names = {
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "alpha", "\xEF\xBD\xB1\xEF\xBD\xB2"},  // 日本.txt, ｱｲ
      {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "beta.bin", "gamma", "d"}};    // テスト
  for (int t = 0; t < 2; ++t) {
    works[t].folder = scratch.path(numbered("t", t));
    fs::create_directory(works[t].folder);
    fs::create_directory(works[t].folder + "/in");
    works[t].names = names[t];
    for (std::size_t k = 0; k < names[t].size(); ++k) {
      works[t].data.push_back(
          patterned(16 * (1000 + 3000 * t + 17 * k), t * 10 + static_cast<int>(k)));
      ASSERT_TRUE(builder::write_file(works[t].folder + "/in/" + names[t][k], works[t].data[k]));
    }
  }
  const auto run = [](Work* work) {
    std::vector<std::string> paths;
    for (const std::string& name : work->names) paths.push_back(work->folder + "/in/" + name);
    std::vector<const char*> files;
    for (const std::string& path : paths) files.push_back(path.c_str());
    const std::string path = work->folder + "/A.PAR", out = work->folder + "/out";
    for (int round = 0; round < 40 && work->ok; ++round) {
      parex_archive* archive = nullptr;
      work->ok =
          parex_create(path.c_str(), files.data(), files.size(), PAREX_UNICODE) == PAREX_OK &&
          parex_open(path.c_str(), &archive) == PAREX_OK &&
          parex_count(archive) == work->names.size();
      for (std::size_t k = 0; work->ok && k < work->names.size(); ++k) {
        parex_entry entry = sized_entry();
        char text[PAREX_NAME_TEXT_CAPACITY];
        std::size_t length = 0;
        std::string bytes, unpacked;
        work->ok = parex_entry_at(archive, k, &entry) == PAREX_OK &&
                   parex_decode_name(entry.name, entry.name_length, text, sizeof text, &length) ==
                       PAREX_OK &&
                   std::string(text, length) == work->names[k] &&
                   parex_extract(archive, k, out.c_str(), PAREX_UNICODE) == PAREX_OK &&
                   builder::read_file(out + "/" + work->names[k], &unpacked);
        bytes = work->ok ? read_entry(archive, k, 65536) : "";
        work->ok = work->ok && bytes == work->data[k] && unpacked == work->data[k];
      }
      parex_close(archive);
    }
  };
  std::thread first(run, &works[0]);
  std::thread second(run, &works[1]);
  first.join();
  second.join();
  EXPECT_TRUE(works[0].ok);
  EXPECT_TRUE(works[1].ok);
}

struct DecodeCase {
  std::string bytes;
  std::string text;
};

// Names decode as PAREX_UNICODE creates them; a buffer too small is told
// with the length needed, and nothing past it is touched.
TEST(LibraryNames, DecodeNameAsUnpackingShowsIt) {
  const std::vector<DecodeCase> cases = {
      {"HELLO.TXT", "HELLO.TXT"},
      {"\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xB1\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2"},
      {"A\x80"
       "B",
       "A\xEF\xBF\xBD"
       "B"},
      {"\x83\x5C", "\xE3\x82\xBD"},
      {"X\x93", "X\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const DecodeCase& test : cases) {
    SCOPED_TRACE(test.text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(test.bytes.data());
    char text[PAREX_NAME_TEXT_CAPACITY];
    std::size_t written = 99;
    ASSERT_EQ(parex_decode_name(bytes, test.bytes.size(), text, sizeof text, &written), PAREX_OK);
    EXPECT_EQ(std::string(text, written), test.text);
    EXPECT_EQ(text[written], '\0');
    char small[PAREX_NAME_TEXT_CAPACITY];
    std::memset(small, '#', sizeof small);
    written = 99;
    EXPECT_EQ(parex_decode_name(bytes, test.bytes.size(), small, test.text.size(), &written),
              PAREX_E_NO_ROOM);
    EXPECT_EQ(written, test.text.size());
    EXPECT_EQ(std::string(small + test.text.size(), 4), "####");
  }
  std::size_t written = 0;
  EXPECT_EQ(parex_decode_name(nullptr, 1, nullptr, 0, &written), PAREX_E_INVALID);
}

// parex_decode_text reads the code page it is given, as --encoding does;
// a value that names none is refused.
TEST(LibraryNames, DecodeTextReadsTheCodePageGiven) {
  struct TextCase {
    unsigned code_page;
    std::string bytes, text;
  };
  const std::vector<TextCase> cases = {
      {PAREX_CP932, "\x93\xFA\x96\x7B", "\u65E5\u672C"},
      {PAREX_CP936, "\xD6\xD0\xCE\xC4", "\u4E2D\u6587"},
      {PAREX_CP936, "\xB0\x5C", "\u7668"},
      {PAREX_CP949, "\xC7\xD1\xB1\xDB", "\uD55C\uAE00"},
      {PAREX_CP950, "\xA4\xA4\xA4\xE5", "\u4E2D\u6587"},
      {PAREX_UTF8, "\xC3\xA9\xFF", "\u00E9\uFFFD"},
  };
  for (const TextCase& test : cases) {
    SCOPED_TRACE(test.text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(test.bytes.data());
    char text[PAREX_NAME_TEXT_CAPACITY];
    std::size_t written = 99;
    ASSERT_EQ(
        parex_decode_text(bytes, test.bytes.size(), test.code_page, text, sizeof text, &written),
        PAREX_OK);
    EXPECT_EQ(std::string(text, written), test.text);
  }
  char text[PAREX_NAME_TEXT_CAPACITY];
  std::size_t written = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>("A");
  EXPECT_EQ(parex_decode_text(bytes, 1, 0x500u, text, sizeof text, &written), PAREX_E_INVALID);
  EXPECT_EQ(parex_decode_text(bytes, 1, PAREX_UNICODE, text, sizeof text, &written),
            PAREX_E_INVALID);
  EXPECT_EQ(parex_extract(nullptr, 0, nullptr, PAREX_CP936), PAREX_E_INVALID);
}

// A caller can tell every status from every other by its text, and the
// library's version is the headers'.
TEST(LibraryStatuses, EachStatusHasATextOfItsOwn) {
  std::set<std::string> texts;
  for (int status = PAREX_E_NO_ROOM; status <= PAREX_OK; ++status) {
    texts.insert(parex_strerror(status));
  }
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(1 - PAREX_E_NO_ROOM));
  EXPECT_EQ(std::string(parex_strerror(1)), "unknown status");
  EXPECT_STREQ(parex_version(), PAREX_VERSION_STRING);
  EXPECT_EQ(parex_version_number(),
            static_cast<unsigned>(PAREX_VERSION_MAJOR * 10000 + PAREX_VERSION_MINOR * 100 +
                                  PAREX_VERSION_PATCH));
  EXPECT_EQ(numbered("", static_cast<int>(parex_version_number() / 10000)) + "." +
                numbered("", static_cast<int>(parex_version_number() / 100 % 100)) + "." +
                numbered("", static_cast<int>(parex_version_number() % 100)),
            parex_version());
  EXPECT_TRUE(file_size_limited);
}

}  // namespace
}  // namespace parex

namespace parex {
namespace {

// The edits through the C interface: each writes what the builder lays out
// from the entries as unpacking gives them with the change, and each
// refusal leaves the archive as it was, with its own status.
TEST(LibraryEdit, WritesTheChangedArchiveAndRefusesAsTheProgram) {
  ScratchFolder scratch("parex-library");
  const std::string old = make_archive(
      {{"A", ".TXT", std::string(16, 'a')}, {"B", "", std::string(16, 'b')}, {"C", "", "ccc"}});
  const std::string path = scratch.put("X.PAR", old);
  const std::string file = scratch.put("B", "new b");
  const char* files[] = {file.c_str()};
  ASSERT_EQ(parex_update(path.c_str(), files, 1, 0), PAREX_OK);
  EXPECT_TRUE(contents(path) == make_archive({{"A", ".TXT", std::string(16, 'a')},
                                              {"B", "", "new b" + std::string(11, '\0')},
                                              {"C", "", "ccc"}}));
  const char* patterns[] = {"A*"};
  ASSERT_EQ(parex_delete(path.c_str(), patterns, 1, 0), PAREX_OK);
  const char* old_names[] = {"C"};
  const char* new_names[] = {"Z.DAT"};
  ASSERT_EQ(parex_rename(path.c_str(), old_names, new_names, 1, 0), PAREX_OK);
  const std::string edited =
      make_archive({{"B", "", "new b" + std::string(11, '\0')}, {"Z", ".DAT", "ccc"}});
  EXPECT_TRUE(contents(path) == edited);

  const char* none[] = {"Q*"};
  const char* missing[] = {"Q"};
  const char* taken[] = {"B"};
  const char* spaced[] = {"A B"};
  EXPECT_EQ(parex_delete(path.c_str(), none, 1, 0), PAREX_E_NO_MATCH);
  EXPECT_EQ(parex_rename(path.c_str(), missing, new_names, 1, 0), PAREX_E_NO_MATCH);
  const char* z[] = {"Z.DAT"};
  EXPECT_EQ(parex_rename(path.c_str(), z, taken, 1, 0), PAREX_E_REFUSED_NAME);
  EXPECT_EQ(parex_rename(path.c_str(), z, spaced, 1, 0), PAREX_E_REFUSED_NAME);
  EXPECT_EQ(parex_delete(path.c_str(), nullptr, 0, 0), PAREX_E_INVALID);
  const std::string text = scratch.put("T.TXT", "some text that is no archive at all");
  EXPECT_EQ(parex_update(text.c_str(), files, 1, 0), PAREX_E_NOT_ARCHIVE);
  EXPECT_EQ(parex_update(scratch.path("NONE.PAR").c_str(), files, 1, 0), PAREX_E_CANNOT_OPEN);
  EXPECT_TRUE(contents(path) == edited);
  EXPECT_EQ(scratch.names(), (std::set<std::string>{"B", "T.TXT", "X.PAR"}));
}

// With PAREX_UNICODE the edits read and store names as text of the flags'
// code page: here GBK's 中文 (0xD6 0xD0 0xCE 0xC4), which code page 932
// reads as other characters; a new name without an exact GBK form (한) is
// refused, a code page value that names none is no flag.
TEST(LibraryEdit, TakesTheFlagsCodePage) {
  ScratchFolder scratch("parex-library");
  const std::string path =
      scratch.put("X.PAR", make_archive({{"\xD6\xD0", ".TXT", "zh"}, {"K", "", "k"}}));
  constexpr unsigned kGbk = PAREX_UNICODE | PAREX_CP936;
  const char* old_names[] = {"\u4E2D.TXT"};
  const char* new_names[] = {"\u4E2D\u6587"};
  ASSERT_EQ(parex_rename(path.c_str(), old_names, new_names, 1, kGbk), PAREX_OK);
  const std::string renamed = make_archive({{"\xD6\xD0\xCE\xC4", "", "zh"}, {"K", "", "k"}});
  EXPECT_TRUE(contents(path) == renamed);
  const char* lacking[] = {"\uD55C"};
  const char* now[] = {"\u4E2D\u6587"};
  EXPECT_EQ(parex_rename(path.c_str(), now, lacking, 1, kGbk), PAREX_E_NO_EXACT_NAME);
  EXPECT_EQ(parex_rename(path.c_str(), now, new_names, 1, PAREX_UNICODE), PAREX_E_NO_MATCH);
  EXPECT_EQ(parex_rename(path.c_str(), now, new_names, 1, PAREX_UNICODE | 0x500u), PAREX_E_INVALID);
  EXPECT_TRUE(contents(path) == renamed);
  const std::string file = scratch.put("\u4E2D\u6587", "new");
  const char* files[] = {file.c_str()};
  ASSERT_EQ(parex_update(path.c_str(), files, 1, kGbk), PAREX_OK);
  EXPECT_TRUE(
      contents(path) ==
      make_archive({{"\xD6\xD0\xCE\xC4", "", "new" + std::string(13, '\0')}, {"K", "", "k"}}));
  const char* patterns[] = {"\u4E2D*"};
  ASSERT_EQ(parex_delete(path.c_str(), patterns, 1, kGbk), PAREX_OK);
  EXPECT_TRUE(contents(path) == make_archive({{"K", "", "k"}}));
}

// parex_hash gives the well-known values of "abc" for each algorithm.
TEST(LibraryHash, GivesEachAlgorithmsValue) {
  ScratchFolder scratch("parex-library");
  const std::string path = scratch.put("X.PAR", make_archive({{"ABC", "", "abc"}}));
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
  const std::pair<const char*, const char*> known[] = {
      {"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"md5", "900150983cd24fb0d6963f7d28e17f72"},
      {"crc32", "352441c2"}};
  for (const auto& [algorithm, value] : known) {
    char hex[PAREX_HASH_TEXT_CAPACITY];
    ASSERT_EQ(parex_hash(archive, 0, algorithm, hex, sizeof hex), PAREX_OK) << algorithm;
    EXPECT_STREQ(hex, value);
  }
  char small[8];
  EXPECT_EQ(parex_hash(archive, 0, "crc32", small, sizeof small), PAREX_E_NO_ROOM);
  char hex[PAREX_HASH_TEXT_CAPACITY];
  EXPECT_EQ(parex_hash(archive, 0, "sha512", hex, sizeof hex), PAREX_E_NO_HASH);
  EXPECT_EQ(parex_hash(archive, 1, "md5", hex, sizeof hex), PAREX_E_INVALID);
  parex_close(archive);
}

}  // namespace
}  // namespace parex

namespace parex {
namespace {

// A descriptor the caller hands in is duplicated: the caller may close its
// own at once (every case of the reading tests does), and where its position
// stands neither matters nor moves. One that is not open is invalid, with
// the system's EBADF; a folder or a pipe is no archive file, as parex_open
// refuses them.
TEST(LibraryOpen, DescriptorIsDuplicatedAndReadAtOffsets) {
  ScratchFolder scratch("parex-library");
  const std::string bytes = make_archive({{"HELLO", ".TXT", "hello, world"}});
  const std::string path = scratch.put("A.PAR", bytes);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open_fd(fd, &archive), PAREX_OK);
  char text[32];
  EXPECT_EQ(parex_read(archive, 0, 0, text, sizeof text), 12);
  EXPECT_EQ(std::string(text, 12), "hello, world");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7);
  ::close(fd);
  EXPECT_EQ(parex_read(archive, 0, 7, text, sizeof text), 5);
  EXPECT_EQ(std::string(text, 5), "world");
  parex_close(archive);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int folder = ::open(scratch.folder.c_str(), O_RDONLY | O_DIRECTORY);
  // A number that no open descriptor holds: the next one the system gives.
  const int closed = ::open(path.c_str(), O_RDONLY);
  ::close(closed);
  const struct {
    const char* what;
    int fd;
    int status;
    int error;
  } refused[] = {
      {"no descriptor", -1, PAREX_E_INVALID, 0},
      {"a descriptor that is closed", closed, PAREX_E_INVALID, EBADF},
      {"a pipe", pipe_ends[0], PAREX_E_CANNOT_OPEN, 0},
      {"a folder", folder, PAREX_E_CANNOT_OPEN, 0},
  };
  for (const auto& test : refused) {
    archive = reinterpret_cast<parex_archive*>(&archive);
    EXPECT_EQ(parex_open_fd(test.fd, &archive), test.status) << test.what;
    EXPECT_EQ(archive, nullptr) << test.what;
    EXPECT_EQ(parex_last_errno(), test.error) << test.what;
    EXPECT_EQ(parex_last_path(), nullptr) << test.what;
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  ::close(folder);
}

// Memory is read in place: no bytes at all are an empty archive, no
// pointer with a length is invalid. An archive in memory that reads as no
// archive is refused by the guard as a file is, and forced, an entry that
// claims far more than the bytes hold writes 0xFF up to the file-size
// limit, where the write fails with the system's EFBIG and the entry's
// path.
TEST(LibraryOpen, MemoryIsAnArchiveLikeAFile) {
  parex_archive* archive = nullptr;
  EXPECT_EQ(parex_open_memory(nullptr, 5, &archive), PAREX_E_INVALID);
  EXPECT_EQ(archive, nullptr);
  ASSERT_EQ(parex_open_memory(nullptr, 0, &archive), PAREX_OK);
  EXPECT_EQ(parex_count(archive), 0u);
  parex_close(archive);

  ScratchFolder scratch("parex-library");
  // One entry of 128 MiB from 4097 bytes: past the 64 MiB limit.
  const std::string bytes =
      raw_archive({make_record("HUGE", "", 0x100), make_record("", "", 0x800100)}, "x");
  ASSERT_EQ(parex_open_memory(bytes.data(), bytes.size(), &archive), PAREX_OK);
  // HUGE, and the nameless record that bounds it.
  ASSERT_EQ(parex_count(archive), 2u);
  parex_entry entry = sized_entry();
  ASSERT_EQ(parex_entry_at(archive, 0, &entry), PAREX_OK);
  ASSERT_EQ(entry.size, 0x8000000);
  const std::string out = scratch.path("out");
  EXPECT_EQ(parex_extract(archive, 0, out.c_str(), 0), PAREX_E_NOT_ARCHIVE);
  EXPECT_EQ(parex_last_errno(), 0);
  EXPECT_EQ(parex_last_path(), nullptr);
  EXPECT_FALSE(fs::exists(out));
  ASSERT_TRUE(file_size_limited);
  EXPECT_EQ(parex_extract(archive, 0, out.c_str(), PAREX_FORCE), PAREX_E_WRITE_FAILED);
  EXPECT_EQ(parex_last_errno(), EFBIG);
  ASSERT_NE(parex_last_path(), nullptr);
  EXPECT_EQ(std::string(parex_last_path()), out + "/HUGE");
  EXPECT_EQ(fs::file_size(out + "/HUGE"), std::uintmax_t{64} << 20);
  char ff[4];
  EXPECT_EQ(parex_read(archive, 0, 1, ff, sizeof ff), 4);
  EXPECT_EQ(std::string(ff, 4), std::string("\xFF\xFF\xFF\xFF", 4));
  parex_close(archive);
}

// parex_entry_at fills the layout the caller's struct_size tells: a size
// below the first layout is invalid (one that does not reach past_end, or a
// caller that set none); a larger one, from a later version's header, gets
// the fields this version knows and keeps its own past them.
TEST(LibraryEntry, FillsOnlyTheCallersLayout) {
  ScratchFolder scratch("parex-library");
  const std::string path = scratch.put("A.PAR", make_archive({{"ONE", ".TXT", "1"}}));
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open(path.c_str(), &archive), PAREX_OK);
  for (const std::size_t size :
       {std::size_t{0}, offsetof(parex_entry, past_end), sizeof(parex_entry) - 1}) {
    parex_entry entry{};
    entry.struct_size = size;
    EXPECT_EQ(parex_entry_at(archive, 0, &entry), PAREX_E_INVALID) << size;
    EXPECT_EQ(entry.name_length, 0u) << size;
  }
  struct LaterEntry {
    parex_entry known;
    std::uint64_t later_field;
  } later{};
  later.known.struct_size = sizeof later;
  later.later_field = 0x1234;
  ASSERT_EQ(parex_entry_at(archive, 0, &later.known), PAREX_OK);
  EXPECT_EQ(later.known.struct_size, sizeof later);
  EXPECT_EQ(entry_name(later.known), "ONE.TXT");
  EXPECT_EQ(later.known.size, 1);
  EXPECT_EQ(later.later_field, 0x1234u);
  parex_close(archive);
}

// Each failing call tells the system's error number behind it and the file
// it failed on: the archive, the file to store among several, the entry's
// file or its folder; 0 and no path where it had none. A successful call
// leaves the last failure's detail as it was.
TEST(LibraryErrors, EachFailureTellsTheSystemsNumberAndThePath) {
  ScratchFolder scratch("parex-library");
  const std::string archive_path =
      scratch.put("A.PAR", make_archive({{"ONE", "", "1"}, {"-c", "", "2"}}));
  const std::string present = scratch.put("PRESENT", "here");
  const std::string missing = scratch.path("MISSING");
  const std::string in_missing_folder = scratch.path("NO/A.PAR");
  const std::string folder = scratch.path("OUT");
  fs::create_directory(folder);
  scratch.put("OUT/ONE", "kept");
  parex_archive* archive = nullptr;
  ASSERT_EQ(parex_open(archive_path.c_str(), &archive), PAREX_OK);
  const char* const stored[] = {present.c_str(), missing.c_str()};
  const char* const one[] = {missing.c_str()};
  parex_archive* opened = nullptr;
  const struct {
    const char* what;
    std::function<int()> call;
    int status;
    int error;
    std::string path;  ///< "" for none
  } cases[] = {
      {"open: a missing archive", [&] { return parex_open(missing.c_str(), &opened); },
       PAREX_E_CANNOT_OPEN, ENOENT, missing},
      {"open: a folder", [&] { return parex_open(folder.c_str(), &opened); }, PAREX_E_CANNOT_OPEN,
       0, folder},
      {"open: no path", [&] { return parex_open(nullptr, &opened); }, PAREX_E_INVALID, 0, ""},
      {"extract: into a regular file",
       [&] { return parex_extract(archive, 0, present.c_str(), 0); }, PAREX_E_CANNOT_CREATE,
       ENOTDIR, present},
      {"extract: into a folder in a missing one",
       [&] { return parex_extract(archive, 0, (missing + "/OUT").c_str(), 0); },
       PAREX_E_CANNOT_CREATE, ENOENT, missing + "/OUT"},
      {"extract: kept", [&] { return parex_extract(archive, 0, folder.c_str(), PAREX_NO_CLOBBER); },
       PAREX_E_KEPT, 0, folder + "/ONE"},
      {"extract: a name that reads as an option",
       [&] { return parex_extract(archive, 1, folder.c_str(), 0); }, PAREX_E_REFUSED_NAME, 0,
       folder + "/-c"},
      {"create: the second file is missing",
       [&] { return parex_create(scratch.path("NEW.PAR").c_str(), stored, 2, 0); },
       PAREX_E_CANNOT_OPEN, ENOENT, missing},
      {"create: in a missing folder",
       [&] { return parex_create(in_missing_folder.c_str(), stored, 1, 0); }, PAREX_E_CANNOT_CREATE,
       ENOENT, in_missing_folder},
      {"update: a missing archive", [&] { return parex_update(missing.c_str(), stored, 1, 0); },
       PAREX_E_CANNOT_OPEN, ENOENT, missing},
      {"update: a missing file", [&] { return parex_update(archive_path.c_str(), one, 1, 0); },
       PAREX_E_CANNOT_OPEN, ENOENT, missing},
      {"hash: an unknown algorithm",
       [&] {
         char hex[PAREX_HASH_TEXT_CAPACITY];
         return parex_hash(archive, 0, "sha0", hex, sizeof hex);
       },
       PAREX_E_NO_HASH, 0, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(test.call(), test.status);
    EXPECT_EQ(parex_last_errno(), test.error);
    const char* path = parex_last_path();
    EXPECT_EQ(path == nullptr ? "" : std::string(path), test.path);
    // What succeeds afterwards leaves the detail as it was.
    char byte;
    ASSERT_EQ(parex_read(archive, 0, 0, &byte, 1), 1);
    ASSERT_EQ(parex_open(archive_path.c_str(), &opened), PAREX_OK);
    parex_close(opened);
    EXPECT_EQ(parex_last_errno(), test.error);
    EXPECT_EQ(parex_last_path(), path);
  }
  EXPECT_EQ(contents(scratch.path("OUT/ONE")), "kept");
  parex_close(archive);
}

// One handle in several threads at once, as parex.h allows: each thread
// reads every entry in pieces, hashes it and unpacks it into a folder of its
// own, over and over, from an archive opened by its path and one in memory,
// and gets every byte right; each thread's failures stay its own. The
// hardening run repeats this under ThreadSanitizer, which reports any
// access to shared state without order.
TEST(LibraryThreads, OneHandleInSeveralThreadsAtOnce) {
  ScratchFolder scratch("parex-library");
  std::vector<builder::StoredFile> files;
  for (int k = 0; k < 5; ++k) {
    // Up to past one copy block, so threads that unpack at once contend
    // for the handle's.
    files.push_back(
        {numbered("F", k), ".BIN", patterned(static_cast<std::size_t>((k + 1) * 16 * 21001), k)});
  }
  const std::string bytes = make_archive(files);
  const std::string path = scratch.put("A.PAR", bytes);
  for (const Opening way : {Opening::kPath, Opening::kMemory}) {
    SCOPED_TRACE(opening_name(way));
    parex_archive* archive = nullptr;
    ASSERT_EQ(open_archive(way, path, bytes, &archive), PAREX_OK);
    std::vector<std::string> sums;
    for (std::size_t k = 0; k < files.size(); ++k) {
      char hex[PAREX_HASH_TEXT_CAPACITY];
      ASSERT_EQ(parex_hash(archive, k, "sha256", hex, sizeof hex), PAREX_OK);
      sums.push_back(hex);
    }
    constexpr int kThreads = 4;
    bool ok[kThreads] = {};
    const auto run = [&](int t) {
      const std::string out = scratch.path(numbered("out", t));
      const std::string own_missing = scratch.path(numbered("missing", t));
      bool all = true;
      for (int round = 0; round < 3 && all; ++round) {
        for (std::size_t k = 0; all && k < files.size(); ++k) {
          parex_entry entry = sized_entry();
          char hex[PAREX_HASH_TEXT_CAPACITY];
          std::string unpacked;
          parex_archive* none = nullptr;
          all = parex_count(archive) == files.size() &&
                parex_entry_at(archive, k, &entry) == PAREX_OK &&
                read_entry(archive, k, 100003) == files[k].data.substr(0, kChecked) &&
                parex_hash(archive, k, "sha256", hex, sizeof hex) == PAREX_OK && hex == sums[k] &&
                parex_extract(archive, k, out.c_str(), 0) == PAREX_OK &&
                builder::read_file(out + "/" + entry_name(entry), &unpacked) &&
                unpacked == files[k].data &&
                parex_open(own_missing.c_str(), &none) == PAREX_E_CANNOT_OPEN &&
                parex_last_path() != nullptr && parex_last_path() == own_missing;
        }
      }
      ok[t] = all;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, t);
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(ok[t]) << "thread " << t;
    parex_close(archive);
  }
}

}  // namespace
}  // namespace parex

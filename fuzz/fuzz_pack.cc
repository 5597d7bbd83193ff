// Fuzz target: packing. The input describes a few small files; they are
// written into a scratch folder, packed with -c in this process, unpacked
// again and repacked with --like.
//
// Layout, made once per process:  ROOT/work/in/NAME...  (the files to pack)
//                                 ROOT/work/A.PAR, B.PAR, out/
//
// Input: one byte whose low bits give the count of files (0 to 7) and whose
// top bit asks for -U; then for each file one byte of name length (in
// pieces), that many bytes each choosing a piece of the name, two bytes of
// size (0 to 299) and the file's bytes, repeated from the input's rest.
//
// After a successful pack it checks, against the reference reading of the
// directory, that the archive holds each file under its name, in order, in
// the layout that the format asks for: the first at 0x1000, each next one at
// the first multiple of 16 after the one before, the last running to the
// archive's end; that unpacking gives every file back (with its 0x00 padding
// when it is not the last); and that repacking the unpacked files with
// --like gives the same bytes. A refused pack must leave no archive and no
// temporary file, and say so in one line.
#include <fcntl.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extractor/report.h"
#include "fuzz_scratch.h"
#include "reference_scan.h"

namespace {

using namespace parex::fuzz;

constexpr std::size_t kMostFiles = 7;
constexpr std::size_t kMostSize = 300;

// The pieces names are made of: most are plain, some make the name one that
// the packer must refuse (a space, too long, "." and "..", a repeat).
constexpr std::string_view kPieces[] = {"A", "B", "Z", "1", ".", "_", " ", "~", "\x83\x5C"};
// With -U: UTF-8 pieces, among them characters that code page 932 lacks
// and ones the converter turns into bytes that decode to another character.
constexpr std::string_view kUnicodePieces[] = {"A",
                                               ".",
                                               "B",
                                               "\xE3\x82\xBD" /* ソ */,
                                               "\xEF\xBD\xB1" /* ｱ */,
                                               "\xE6\xBC\xA2" /* 漢 */,
                                               "\xC3\xA9" /* é, none */,
                                               "\xE2\x80\xBE" /* ‾, comes back as ~ */,
                                               "\xC2\xA5" /* ¥, comes back as \ */,
                                               " "};

struct File {
  std::string name;  // as on the disk and the command line
  std::string data;
};

// Reads the file set that the input describes.
std::vector<File> files_of(std::string_view input, bool* unicode) {
  std::vector<File> files;
  if (input.empty()) return files;
  const auto head = static_cast<unsigned char>(input[0]);
  *unicode = (head & 0x80) != 0;
  std::size_t at = 1;
  auto next = [&]() -> unsigned char {
    return at < input.size() ? static_cast<unsigned char>(input[at++]) : 0;
  };
  const std::size_t count = (head & 0x7F) % (kMostFiles + 1);
  for (std::size_t k = 0; k < count; ++k) {
    File file;
    const std::size_t pieces = next() % 14;
    for (std::size_t p = 0; p < pieces; ++p) {
      const unsigned char choice = next();
      file.name += *unicode ? kUnicodePieces[choice % std::size(kUnicodePieces)]
                            : kPieces[choice % std::size(kPieces)];
    }
    const std::size_t size = (next() | std::size_t{next()} << 8) % kMostSize;
    for (std::size_t i = 0; i < size; ++i) file.data.push_back(static_cast<char>(next() ^ i));
    files.push_back(file);
  }
  return files;
}

// The padding of file `k` of `files` as unpacking gives it back.
std::string unpacked_bytes(const std::vector<File>& files, std::size_t k) {
  std::string bytes = files[k].data;
  if (k + 1 < files.size()) bytes.resize((bytes.size() + 15) / 16 * 16, '\0');
  return bytes;
}

void check_packed(const std::vector<File>& files, const std::vector<std::string>& stored_names,
                  bool unicode) {
  const std::string archive = read_whole(scratch.work + "/A.PAR");
  const std::vector<parex::fuzz::ReferenceEntry> entries =
      parex::fuzz::reference_scan(archive, static_cast<std::uint32_t>(archive.size()));
  if (entries.size() != files.size()) fail("entries and files differ in number");
  std::uint32_t start = 0x1000;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string bytes = unpacked_bytes(files, k);
    if (entries[k].name != stored_names[k]) fail("stored under another name:", entries[k].name);
    if (entries[k].start != start) fail("not where the layout puts it:", entries[k].name);
    if (entries[k].size != static_cast<std::int32_t>(bytes.size())) fail("wrong size");
    if (archive.compare(start, bytes.size(), bytes) != 0) fail("wrong data:", entries[k].name);
    start += static_cast<std::uint32_t>(bytes.size());
  }
  if (archive.size() != start) fail("bytes after the last file");

  const std::vector<std::string> u =
      unicode ? std::vector<std::string>{"-U"} : std::vector<std::string>{};
  std::vector<std::string> unpack = u;
  unpack.insert(unpack.end(), {"-d", "out", "A.PAR"});
  const RunResult unpacked = run_in_work(unpack);
  if (unpacked.status != parex::kExitSuccess) fail("unpacking failed:", unpacked.err);
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (read_whole(scratch.work + "/out/" + files[k].name) != unpacked_bytes(files, k)) {
      fail("unpacking gave other bytes for", files[k].name);
    }
  }
  std::vector<std::string> repack = u;
  repack.insert(repack.end(), {"-c", "--like=A.PAR", "-d", "out", "B.PAR"});
  const RunResult repacked = run_in_work(repack);
  if (repacked.status != parex::kExitSuccess) fail("repacking failed:", repacked.err);
  if (read_whole(scratch.work + "/B.PAR") != archive) fail("repacking gave other bytes");
}

// `name` in code page 932, as -U stores it (the C library's converter, the
// one parex uses); empty if it has no such form.
std::string cp932_of(const std::string& name) {
  const iconv_t convert = ::iconv_open("CP932", "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) fail("no code page 932 converter");
  std::string in = name;
  std::string out(name.size() + 1, '\0');
  char* in_bytes = in.data();
  char* out_bytes = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const std::size_t result = ::iconv(convert, &in_bytes, &in_left, &out_bytes, &out_left);
  ::iconv_close(convert);
  if (result != 0 || in_left != 0) return {};
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_scratch("parex-fuzz-pack");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool unicode = false;
  const std::vector<File> files = files_of({reinterpret_cast<const char*>(data), size}, &unicode);
  empty_folder(scratch.work);
  if (::mkdir((scratch.work + "/in").c_str(), 0700) != 0) fail("mkdir in");
  std::vector<std::string> args =
      unicode ? std::vector<std::string>{"-U"} : std::vector<std::string>{};
  args.insert(args.end(), {"-c", "A.PAR"});
  for (const File& file : files) {
    // A name that cannot be a file here ("", ".", "..", a repeat) is no input.
    if (file.name.empty() || file.name == "." || file.name == ".." ||
        !write_whole(scratch.work + "/in/" + file.name, file.data)) {
      return -1;
    }
    args.push_back("in/" + file.name);
  }
  const RunResult packed = run_in_work(args);
  if (packed.status == parex::kExitSuccess) {
    // With -U the stored names are code page 932, which unpacking with -U
    // decodes again.
    std::vector<std::string> stored;
    for (const File& file : files) stored.push_back(unicode ? cp932_of(file.name) : file.name);
    check_packed(files, stored, unicode);
  } else {
    if (packed.status != parex::kExitOpenFailure) fail("unexpected status", packed.err);
    if (packed.err.rfind("parex: ", 0) != 0 || packed.err.find('\n') != packed.err.size() - 1) {
      fail("not one line:", packed.err);
    }
    if (names_in(scratch.work) != std::set<std::string>{"in"}) fail("left something behind");
  }
  return 0;
}

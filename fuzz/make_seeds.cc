// Writes the fuzz targets' seed corpus into a folder: small archives made by
// the archive builder, each reaching one corner of the format.
//
//   make_fuzz_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace {

using parex::builder::make_archive;
using parex::builder::make_record;

// The name becomes the file's name in FOLDER, so two seeds with the same name would overwrite each
// other.
struct Seed {
  const char* name;
  std::string bytes;
};

// The zeros after the last record end the directory, and the full 4096 bytes put whatever is
// appended at offset 0x1000.
std::string block_of(const std::string& records) {
  std::string block = records;
  block.resize(4096, '\0');
  return block;
}

std::vector<Seed> seeds() {
  std::string alpha(0x800, 'a'), beta(0x800, 'b');
  alpha[0] = '\0';
  beta[0x7FF] = '\xFF';
  std::vector<parex::builder::StoredFile> full;
  // 255 records take 4080 of the block's 4096 bytes, which leaves just the 16 that record 254
  // needs as its successor to get an end.
  for (int i = 0; i < 255; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "F%03d", i);
    full.push_back({name, ".BIN", std::string(16, static_cast<char>(i))});
  }
  // An entry ends where the next one starts, in units of 16 bytes, so these starts give sizes of
  // -16, 4096, -4096 and, up to the archive's end at 0x1020, 32. The positive sizes add up to
  // 4128, exactly the archive's length, so the run does not refuse it as garbage.
  const std::string odd = make_record("NEG", "", 0x101) + make_record("ZERO", "", 0x100) +
                          make_record("AWAY", "", 0x200) + make_record("PAST", "", 0x100);
  // Cut to 40 bytes, short-block still yields A, which needs 32, but not B, which needs 48. The
  // name with a zero inside needs its explicit length, or the string would stop at AB.
  return {
      {"empty", ""},
      {"no-entries", std::string(4096, '\0')},
      {"worked-example", make_archive({{"ALPHA", ".TXT", alpha}, {"BETA", ".BIN", beta}})},
      {"one-byte", make_archive({{"ONE", "", "1"}})},
      {"repeated-name",
       make_archive({{"SAME", ".TXT", std::string(32, 'x')}, {"SAME", ".TXT", "second"}})},
      {"odd-sizes", block_of(odd) + "0123456789abcdef0123456789abcdef"},
      {"the-archive-itself",
       make_archive({{"SAFE", "", std::string(16, 's')}, {"ARCHIVE", ".PAR", "would truncate"}})},
      {"refused-dot", make_archive({{"A", "", std::string(16, 'a')}, {"..", "", "x"}})},
      {"refused-slash", make_archive({{"A", "/B", "x"}})},
      {"refused-colon", make_archive({{"C:", "X", "x"}})},
      {"refused-backslash", make_archive({{"A\x80\\", "", "x"}})},
      {"read-as-option", make_archive({{"A", "", std::string(16, 'a')}, {"-c", "", "x"}})},
      {"cp932-names",
       make_archive({{"\x83\x5C", ".TXT", std::string(16, 'k')}, {"\xE0\x5C\xFC", "\xA0", "y"}})},
      {"zero-in-name", make_archive({{std::string("AB\0CD", 5), ".TXT", "z"}})},
      {"twelve-bytes", make_archive({{"ABCDEFGH", "IJKL", "long name"}})},
      {"space-first", make_archive({{" ", ".TXT", "only the extension"}})},
      {"short-block", make_archive({{"A", "", "a"}, {"B", "", "b"}}).substr(0, 40)},
      {"small-bound", make_record("A", "", 2) + make_record("B", "", 3) + "0123456789abcdef"},
      {"full-directory", make_archive(full)},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
    return 1;
  }
  for (const Seed& seed : seeds()) {
    const std::string path = std::string(argv[1]) + "/" + seed.name + ".par";
    // The first failed write ends the run; seeds already written stay in the folder.
    if (!parex::builder::write_file(path, seed.bytes)) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

// Writes an archive for trying parex out or for measuring it.
//
//   make_archive OUT                 a small sample of a few text and binary files
//   make_archive OUT COUNT SIZE      COUNT files FILE0000.BIN ... of SIZE bytes each
//
// Data are streamed to OUT, so large archives need little memory.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace {

using parex::builder::StoredFile;

constexpr std::uint32_t kBlockSize = 4096;

// Pads text with newlines to a multiple of 16 bytes, so no zero padding
// joins a file that another one follows.
std::string text(std::string s) {
  s.resize((s.size() + 15) / 16 * 16, '\n');
  return s;
}

std::vector<StoredFile> sample_files() {
  std::string numbers;
  for (int i = 0; i < 1024; ++i) numbers.push_back(static_cast<char>(i & 0xFF));
  std::string notes;
  for (int line = 1; line <= 40; ++line) {
    notes += "line " + std::to_string(line) + " of the notes, padded to a fixed width.....\n";
  }
  return {
      {"HELLO", ".TXT",
       text("Hello from a parex sample archive.\nEvery byte comes out as stored.\n")},
      {"NUMBERS", ".BIN", numbers},
      {"NOTES", ".TXT", text(notes)},
      {"LAST", "",
       "The last file runs to the archive's end, so its size need not be a multiple of 16.\n"},
  };
}

bool write_sample(const char* path) {
  return parex::builder::write_file(path, parex::builder::make_archive(sample_files()));
}

// Fills `buffer` with bytes that differ from file to file and block to block.
void fill(std::string* buffer, std::uint64_t seed) {
  std::uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
  for (char& c : *buffer) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state);
  }
}

bool write_uniform(const char* path, unsigned long count, unsigned long long size) {
  if (count > 255 || size % 16 != 0) {
    std::fprintf(stderr, "make_archive: COUNT must be at most 255, SIZE a multiple of 16\n");
    return false;
  }
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  std::string directory;
  for (unsigned long i = 0; i < count; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "FILE%04lu", i);
    const unsigned long long start = kBlockSize + i * size;
    directory += parex::builder::make_record(name, ".BIN", static_cast<std::uint32_t>(start / 16));
  }
  directory.resize(kBlockSize, '\0');
  bool ok = std::fwrite(directory.data(), 1, directory.size(), out) == directory.size();
  std::string block(1 << 20, '\0');
  for (unsigned long i = 0; ok && i < count; ++i) {
    for (unsigned long long done = 0; ok && done < size; done += block.size()) {
      fill(&block, i * 4096 + done / block.size());
      const std::size_t n =
          static_cast<std::size_t>(std::min<unsigned long long>(block.size(), size - done));
      ok = std::fwrite(block.data(), 1, n, out) == n;
    }
  }
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool ok;
  if (argc == 2) {
    ok = write_sample(argv[1]);
  } else if (argc == 4) {
    ok = write_uniform(argv[1], std::strtoul(argv[2], nullptr, 10),
                       std::strtoull(argv[3], nullptr, 10));
  } else {
    std::fprintf(stderr, "usage: make_archive OUT [COUNT SIZE]\n");
    return 1;
  }
  if (!ok) std::fprintf(stderr, "make_archive: cannot write %s\n", argv[1]);
  return ok ? 0 : 1;
}

// Writes an archive for trying parex out or for measuring it.
//
//   make_archive OUT                 a small sample of a few text and binary files
//   make_archive OUT COUNT SIZE      COUNT files FILE0000.BIN ... of SIZE bytes each
//   make_archive --gap N OUT COUNT SIZE
//                                    the same, the first file N bytes (a multiple
//                                    of 16) after the directory, so that no file
//                                    starts on a page of its own
//   make_archive -h | --help         the usage, on standard output
//
// Data are streamed to OUT, so large archives need little memory. Any other
// argument that begins with '-' is refused before anything is written: a
// mistyped option must not become the name of a new file. `--` ends the
// options, for an OUT that begins with '-'.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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

// Expects a count of at most 255, and a size and gap that are multiples of
// 16. The gap's bytes, between the directory and the first file, are zero.
bool write_uniform(const char* path, unsigned long count, unsigned long long size,
                   unsigned long long gap) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  std::string directory;
  for (unsigned long i = 0; i < count; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "FILE%04lu", i);
    const unsigned long long start = kBlockSize + gap + i * size;
    directory += parex::builder::make_record(name, ".BIN", static_cast<std::uint32_t>(start / 16));
  }
  directory.resize(kBlockSize + gap, '\0');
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

constexpr const char* kUsage =
    "usage: make_archive OUT [COUNT SIZE]\n"
    "       make_archive --gap N OUT COUNT SIZE\n"
    "  OUT             writes a small sample archive at OUT\n"
    "  OUT COUNT SIZE  writes COUNT files (at most 255) of SIZE bytes (a multiple of 16)\n"
    "  --gap N         with COUNT SIZE: the first file starts N bytes (a multiple of 16)\n"
    "                  after the directory, off the start of a page\n"
    "  -h, --help      prints this help\n"
    "  --              ends the options, for an OUT that begins with '-'\n";

// Reads a decimal count; false for anything else, so that a typo does not
// write an archive of zero files.
bool parse_number(const char* text, unsigned long long* value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0';
}

// The argument as printable ASCII, every other byte as '?': what a user
// typed is echoed, but never a control sequence to a terminal.
std::string printable(std::string_view argument) {
  std::string shown(argument);
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return shown;
}

enum class Parsed { kRun, kHelp, kMistake };

// Splits the command line into its operands and the gap's value (nullptr
// without --gap). Options come before the operands; "-" alone is an
// operand, as for most tools.
Parsed parse_arguments(int argc, char** argv, std::vector<const char*>* operands,
                       const char** gap) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (argument.size() < 2 || argument[0] != '-') break;
    if (argument == "-h" || argument == "--help") return Parsed::kHelp;
    if (argument == "--gap" && i + 1 < argc) {
      *gap = argv[++i];
      continue;
    }
    std::fprintf(stderr, "make_archive: unknown option %s\n", printable(argument).c_str());
    return Parsed::kMistake;
  }
  for (; i < argc; ++i) operands->push_back(argv[i]);
  if (operands->size() == 3 || (operands->size() == 1 && *gap == nullptr)) return Parsed::kRun;
  return Parsed::kMistake;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> operands;
  const char* gap_text = nullptr;
  switch (parse_arguments(argc, argv, &operands, &gap_text)) {
    case Parsed::kHelp:
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Parsed::kMistake:
      std::fputs(kUsage, stderr);
      return 1;
    case Parsed::kRun:
      break;
  }
  const char* out = operands[0];
  bool ok;
  if (operands.size() == 1) {
    ok = write_sample(out);
  } else {
    unsigned long long count = 0;
    unsigned long long size = 0;
    unsigned long long gap = 0;
    if (!parse_number(operands[1], &count) || !parse_number(operands[2], &size) ||
        (gap_text != nullptr && !parse_number(gap_text, &gap))) {
      std::fprintf(stderr, "make_archive: COUNT, SIZE and N must be decimal numbers\n");
      return 1;
    }
    if (count > 255 || size % 16 != 0 || gap % 16 != 0) {
      std::fprintf(stderr, "make_archive: COUNT must be at most 255, SIZE and N multiples of 16\n");
      return 1;
    }
    ok = write_uniform(out, static_cast<unsigned long>(count), size, gap);
  }
  if (!ok) std::fprintf(stderr, "make_archive: cannot write %s\n", printable(out).c_str());
  return ok ? 0 : 1;
}

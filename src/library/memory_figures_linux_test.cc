// The memory figures that the documents give, checked against what the
// build makes: each is stated in words once per document and held here, so
// a change that moves it fails until the words follow.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/copy_data.h"

namespace parex {
namespace {

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The text's words, split at white space (a line's end among it).
std::vector<std::string> words_of(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

bool is_number(const std::string& word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

// Whether `words` from `at` on read `expected` (each word exactly, the last
// one as a prefix, so "block," and "blocks" count).
bool reads(const std::vector<std::string>& words, std::size_t at,
           std::initializer_list<const char*> expected) {
  std::size_t k = 0;
  for (const char* word : expected) {
    if (at + k >= words.size()) return false;
    const bool last = k + 1 == expected.size();
    if (last ? words[at + k].rfind(word, 0) != 0 : words[at + k] != word) return false;
    ++k;
  }
  return true;
}

// The bytes of thread-local storage that the ELF shared library at `path`
// gives each thread (its PT_TLS segment's size in memory), or 0 if it has
// none or cannot be read.
std::uint64_t thread_storage_of(const std::string& path) {
  const std::string image = file_text(path);
  if (image.size() < sizeof(Elf64_Ehdr)) return 0;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    return 0;
  }
  for (std::size_t k = 0; k < header.e_phnum; ++k) {
    const std::size_t at = header.e_phoff + k * header.e_phentsize;
    if (at + sizeof(Elf64_Phdr) > image.size()) return 0;
    Elf64_Phdr segment;
    std::memcpy(&segment, image.data() + at, sizeof segment);
    if (segment.p_type == PT_TLS) return segment.p_memsz;
  }
  return 0;
}

// docs/library.md's "about N KB" of each thread's own storage (the packer's
// and the edits' state, the inputs of parex_create and the edits, the code
// page converters) is within a tenth of what the shared library gives.
TEST(MemoryFigures, TheLibrarysStorageOfEachThreadIsAsTheDocsSay) {
  const std::string docs = file_text(PAREX_SOURCE_DIR "/docs/library.md");
  const std::vector<std::string> words = words_of(docs);
  std::uint64_t stated = 0;
  for (std::size_t k = 0; stated == 0 && k + 1 < words.size(); ++k) {
    if (words[k] == "about" && is_number(words[k + 1]) &&
        reads(words, k + 2, {"KB", "that", "the", "system", "gives"})) {
      stated = std::stoull(words[k + 1]) * 1000;
    }
  }
  ASSERT_GT(stated, 0u) << "docs/library.md no longer gives the figure";
  const std::uint64_t actual = thread_storage_of(PAREX_SHARED_LIBRARY);
  ASSERT_GT(actual, 0u) << PAREX_SHARED_LIBRARY;
  const std::uint64_t off = stated > actual ? stated - actual : actual - stated;
  EXPECT_LE(off * 10, actual) << "docs/library.md says " << stated << " bytes; each thread gets "
                              << actual;
}

// Every document that gives the copy block's size ("the 1 MiB block",
// "one 1 MiB block", "The 1 MiB copy block") gives CopyBlock's.
TEST(MemoryFigures, TheCopyBlockIsAsTheDocsSay) {
  int figures = 0;
  for (const char* document :
       {"/README.md", "/docs/library.md", "/docs/safety.md", "/doc/parex.1"}) {
    const std::string text = file_text(std::string(PAREX_SOURCE_DIR) + document);
    const std::vector<std::string> words = words_of(text);
    for (std::size_t k = 0; k < words.size(); ++k) {
      if (!is_number(words[k]) || !(reads(words, k + 1, {"MiB", "block"}) ||
                                    reads(words, k + 1, {"MiB", "copy", "block"}))) {
        continue;
      }
      ++figures;
      EXPECT_EQ(std::stoull(words[k]) << 20, sizeof(CopyBlock))
          << document << ": \"" << words[k] << " MiB ... block\"";
    }
  }
  EXPECT_GE(figures, 4) << "fewer documents give the block's size than this test reads";
}

}  // namespace
}  // namespace parex

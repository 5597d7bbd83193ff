// The memory figures that the documents give, checked against what the
// build makes: each is stated in words once per document and held here, so
// a change that moves it fails until the words follow.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "library/copy_data.h"

namespace parex {
namespace {

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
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
  std::smatch figure;
  ASSERT_TRUE(std::regex_search(docs, figure,
                                std::regex(R"(about\s+(\d+)\s+KB\s+that\s+the\s+system\s+gives)")))
      << "docs/library.md no longer gives the figure";
  const std::uint64_t stated = std::stoull(figure[1].str()) * 1000;
  const std::uint64_t actual = thread_storage_of(PAREX_SHARED_LIBRARY);
  ASSERT_GT(actual, 0u) << PAREX_SHARED_LIBRARY;
  const std::uint64_t off = stated > actual ? stated - actual : actual - stated;
  EXPECT_LE(off * 10, actual) << "docs/library.md says " << stated << " bytes; each thread gets "
                              << actual;
}

// Every document that gives the copy block's size ("the 1 MiB block",
// "one 1 MiB block", "The 1 MiB copy block") gives CopyBlock's.
TEST(MemoryFigures, TheCopyBlockIsAsTheDocsSay) {
  const std::regex block_figure(R"((\d+)\s+MiB\s+(copy\s+)?block)");
  int figures = 0;
  for (const char* document :
       {"/README.md", "/docs/library.md", "/docs/safety.md", "/doc/parex.1"}) {
    const std::string text = file_text(std::string(PAREX_SOURCE_DIR) + document);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block_figure);
         it != std::sregex_iterator(); ++it) {
      ++figures;
      EXPECT_EQ(std::stoull((*it)[1].str()) << 20, sizeof(CopyBlock))
          << document << ": \"" << (*it)[0].str() << "\"";
    }
  }
  EXPECT_GE(figures, 4) << "fewer documents give the block's size than this test reads";
}

}  // namespace
}  // namespace parex

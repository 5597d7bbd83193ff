#include "mount/mount_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parex {
namespace {

struct Shown {
  std::string name;
  std::uint32_t start;
};

std::vector<Shown> files_of(const MountTable& table) {
  std::vector<Shown> files;
  for (std::size_t k = 0; k < table.file_count; ++k) {
    files.push_back(
        {std::string(shown_name_text(table.files[k].shown)), table.files[k].entry.start});
  }
  return files;
}

std::vector<std::string> refused_of(const MountTable& table) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < table.refused_count; ++k) {
    names.push_back(std::string(shown_name_text(table.refused[k].shown.shown)) + ": " +
                    std::string(table.refused[k].why.what.substr(0, 9)));
  }
  return names;
}

bool operator==(const Shown& a, const Shown& b) { return a.name == b.name && a.start == b.start; }

// Each name once, at the place of its last entry, whose bytes unpacking
// leaves; a refused name is no file, and a later one of the same name is
// shown all the same; under -U two byte strings that decode alike are one
// name, as unpacking with -U makes one file of them.
TEST(MakeMountTable, LastOfEachNameInItsPlaceAndTheRefusedApart) {
  struct Case {
    std::vector<std::string> names;  // entry k starts at 16 * k
    bool unicode;
    std::vector<Shown> files;
    std::vector<std::string> refused;
  };
  const std::string fffd(kReplacementCharacter);
  const Case cases[] = {
      {{"A", "B", "A", "C", "A"}, false, {{"B", 16}, {"C", 48}, {"A", 64}}, {}},
      {{"a", "A"}, false, {{"a", 0}, {"A", 16}}, {}},
      {{"-X", "X", "..", "-X"},
       false,
       {{"X", 16}},
       {"-X: begins wi", "..: not a pla", "-X: begins wi"}},
      {{"A\x80", "A\xFF"}, false, {{"A\x80", 0}, {"A\xFF", 16}}, {}},
      {{"A\x80", "B", "A\xFF"}, true, {{"B", 16}, {"A" + fffd, 32}}, {}},
      {{"\x83\x65", "A\\B", "\x95\x5C"},
       true,
       {{"\xE3\x83\x86", 0}, {"\xE8\xA1\xA8", 32}},
       {"A\\B: not a pla"}},
  };
  for (const Case& c : cases) {
    std::vector<ArchiveEntry> entries;
    for (std::size_t k = 0; k < c.names.size(); ++k) {
      entries.push_back(entry_named(c.names[k], static_cast<std::uint32_t>(16 * k), 16));
    }
    static MountTable table;
    make_mount_table(entries.data(), entries.size(), c.unicode, &table);
    EXPECT_EQ(files_of(table), c.files) << c.names[0];
    EXPECT_EQ(refused_of(table), c.refused) << c.names[0];
    for (std::size_t k = 0; k < table.file_count; ++k) {
      EXPECT_EQ(find_mounted_file(table, shown_name_text(table.files[k].shown)), k);
    }
    EXPECT_EQ(find_mounted_file(table, "NONE"), table.file_count);
  }
}

}  // namespace
}  // namespace parex

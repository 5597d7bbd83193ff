#include "library/packer.h"

#include <gtest/gtest.h>

#include <string>

namespace parex {
namespace {

// The stored name that -c and parex_create both make from a path: its last
// component as it stands, or with -U its exact code page 932 form; a UTF-8
// name longer than any name's UTF-8 form stays as it is, so that the packer
// refuses it as too long rather than as having no exact form.
TEST(AddFileToPack, StoresTheLastComponentInItsExactForm) {
  ASSERT_TRUE(cp932_conversion_available());
  const std::string kLong(kMaxShownNameLength + 1, 'A');
  struct Case {
    const char* what;
    std::string path;
    bool unicode;
    bool made;
    std::string name;
  };
  const Case cases[] = {
      {"bytes as they stand", "folder/A.TXT", false, true, "A.TXT"},
      {"no folder", "A.TXT", false, true, "A.TXT"},
      {"bytes beyond ASCII untouched", "f/\xE3\x82\xA2.TXT", false, true, "\xE3\x82\xA2.TXT"},
      {"-U: code page 932", "f/\xE3\x82\xA2.TXT", true, true, "\x83\x41.TXT"},
      {"-U: ASCII alike", "f/A.TXT", true, true, "A.TXT"},
      {"-U: converted though too long for a record, which the packer tells",
       "f/\xE3\x82\xA2\xE3\x82\xA2\xE3\x82\xA2\xE3\x82\xA2\xE3\x82\xA2\xE3\x82\xA2.TXT", true, true,
       "\x83\x41\x83\x41\x83\x41\x83\x41\x83\x41\x83\x41.TXT"},
      {"-U: longer than any name a record holds, left as it is", "f/" + kLong, true, true, kLong},
      {"-U: U+203E has no exact form", "f/\xE2\x80\xBE.TXT", true, false, ""},
  };
  static FilesToPack files;
  for (const Case& c : cases) {
    const bool made = add_file_to_pack(&files, 3, c.path.c_str(), NameEncoding::kUtf8, c.unicode,
                                       TextCodePage::kCp932);
    EXPECT_EQ(made, c.made) << c.what;
    if (!made || !c.made) continue;
    EXPECT_EQ(files.files[3].path, c.path) << c.what;
    EXPECT_EQ(files.files[3].name, c.name) << c.what;
    EXPECT_EQ(files.files[3].name_in_folder, nullptr) << c.what;
  }
}

}  // namespace
}  // namespace parex

#include <gtest/gtest.h>

#include <string>

#include "platform/windows_names.h"

namespace parex {
namespace {

TEST(IsReservedWindowsName, Table) {
  struct Case {
    std::u16string name;
    bool reserved;
  };
  const Case cases[] = {
      // Devices, alone or with an extension, in any letter case.
      {u"CON", true},
      {u"prn", true},
      {u"Aux", true},
      {u"NUL", true},
      {u"NUL.TXT", true},
      {u"nul.x.y", true},
      {u"NUL.", true},
      {u"NUL .TXT", true},
      {u"nul  ", true},
      {u"COM1", true},
      {u"com9.log", true},
      {u"LPT1", true},
      {u"lPt9", true},
      {u"COM\u00B9", true},
      {u"LPT\u00B2.TXT", true},
      {u"com\u00B3", true},
      // Paths, drives and data streams.
      {u"A\\B", true},
      {u"A/B", true},
      {u"C:X", true},
      {u"FILE:STREAM", true},
      {u"\u30BD\\", true},
      // Characters that Windows allows in no file name.
      {u"B*", true},
      {u"B?.TXT", true},
      {u"<B", true},
      {u"B>", true},
      {u"B|C", true},
      {u"B\"", true},
      {u"B\x01", true},
      {u"B\x1F.TXT", true},
      {std::u16string(u"B\0", 2), true},
      // Dots only: Windows strips them and finds the folder itself.
      {u"...", true},
      {u"....", true},
      {u". .", true},
      {u"", true},
      // Plain names, some of them close to a device name.
      {u"CONSOLE", false},
      {u"CON1", false},
      {u"NULL.TXT", false},
      {u"XNUL", false},
      {u"A.NUL", false},
      {u".NUL", false},
      {u"COM0", false},
      {u"LPT0", false},
      {u"COM10", false},
      {u"COM", false},
      {u"COMA", false},
      {u"COM\u00B4", false},
      {u"COM\uFF11", false},  // a full-width digit
      {u"\uFF23ON", false},   // a full-width letter
      {u"CONIN$", false},
      {u"\u30BD.TXT", false},
      {u"A.", false},
      {u"..A", false},
      {u"A...", false},
      {u"\u30DD", false},        // code page 932 0x83 0x7C: its second byte is a | there
      {u"\uFF0A\uFF1F", false},  // full-width * and ?
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_reserved_windows_name(c.name), c.reserved)
        << std::string(c.name.begin(), c.name.end());
  }
}

TEST(WindowsStoredName, DropsTrailingDotsAndSpaces) {
  EXPECT_EQ(windows_stored_name(u"A.TXT"), u"A.TXT");
  EXPECT_EQ(windows_stored_name(u"A.TXT. ."), u"A.TXT");
  EXPECT_EQ(windows_stored_name(u"A.."), u"A");
  EXPECT_EQ(windows_stored_name(u".A"), u".A");
  EXPECT_EQ(windows_stored_name(u"..."), u"");
}

}  // namespace
}  // namespace parex

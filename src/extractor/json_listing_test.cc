#include "extractor/json_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "archive/archive.h"
#include "library/utf8.h"

namespace parex {
namespace {

std::string json(const ArchiveEntry& entry, std::uint64_t length,
                 const JsonProblems* problems = nullptr, bool ascii_only = false,
                 const std::string_view* archive = nullptr) {
  char line[kJsonLineCapacity];
  const std::size_t size = format_json_entry(entry, length, archive, problems, ascii_only, line);
  EXPECT_EQ(line[size], '\0');
  return std::string(line, size);
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

TEST(FormatJsonEntry, Fields) {
  struct Case {
    std::string name;
    std::uint32_t start;
    std::int32_t size;
    std::uint64_t length;
    std::string expected;
  };
  const Case cases[] = {
      {"A.TXT", 4096, 11, 4107,
       R"({"name": "A.TXT", "name_bytes": "412e545854", "start": 4096, "size": 11, "past_end": 0})"},
      {"", 0, 0, 0, R"({"name": "", "name_bytes": "", "start": 0, "size": 0, "past_end": 0})"},
      // Signed size; none of a negative size lies past the end.
      {"NEG", 0x1010, -16, 0,
       R"({"name": "NEG", "name_bytes": "4e4547", "start": 4112, "size": -16, "past_end": 0})"},
      {"BIG", 0xFFFFFFF0, 0x7FFFFFFF, 4096,
       R"({"name": "BIG", "name_bytes": "424947", "start": 4294967280, "size": 2147483647, )"
       R"("past_end": 2147483647})"},
      {"HALF", 4096, 100, 4146,
       R"({"name": "HALF", "name_bytes": "48414c46", "start": 4096, "size": 100, "past_end": 50})"},
      // Decoded from code page 932; 0x5C alone is a backslash, escaped.
      {"\x83\x5C\x83\x74.TXT", 4096, 1, 4097,
       "{\"name\": \"\u30BD\u30D5.TXT\", \"name_bytes\": \"835c83742e545854\", \"start\": 4096, "
       "\"size\": 1, \"past_end\": 0}"},
      {"A\"B\\", 4096, 1, 4097,
       R"({"name": "A\"B\\", "name_bytes": "4122425c", "start": 4096, "size": 1, "past_end": 0})"},
      // Bytes that decode to nothing become U+FFFD, never raw bytes.
      {"\x80\xFD\x83", 4096, 1, 4097,
       "{\"name\": \"\uFFFD\uFFFD\uFFFD\", \"name_bytes\": \"80fd83\", \"start\": 4096, "
       "\"size\": 1, \"past_end\": 0}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json(entry_named(c.name, c.start, c.size), c.length), c.expected + "\n");
  }
}

TEST(FormatJsonEntry, EveryControlByteIsEscaped) {
  std::string controls;
  for (int byte = 0x01; byte <= 0x1F; ++byte) controls += static_cast<char>(byte);
  controls += '\x7F';
  for (std::size_t at = 0; at < controls.size(); at += kMaxNameLength) {
    const std::string name = controls.substr(at, kMaxNameLength);
    std::string escaped, hex;
    for (const char byte : name) {
      char text[8];
      std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned char>(byte));
      escaped += text;
      std::snprintf(text, sizeof text, "%02x", static_cast<unsigned char>(byte));
      hex += text;
    }
    EXPECT_EQ(json(entry_named(name, 4096, 0), 4096),
              "{\"name\": \"" + escaped + "\", \"name_bytes\": \"" + hex +
                  "\", \"start\": 4096, \"size\": 0, \"past_end\": 0}\n");
  }
}

TEST(FormatJsonEntry, Problems) {
  const ArchiveEntry entry = entry_named("A", 16, 1);
  const std::string head =
      R"({"name": "A", "name_bytes": "41", "start": 16, "size": 1, "past_end": 1)";
  JsonProblems none{};
  EXPECT_EQ(json(entry, 16, &none), head + R"(, "problems": []})" + "\n");
  // Problem texts are escaped like names; invalid UTF-8 becomes U+FFFD.
  const JsonProblems two{{"says \"no\" \\ here", "bell\a, C1 \xC2\x9B, cut \xE3\x82"}, 2};
  EXPECT_EQ(json(entry, 16, &two),
            head + R"(, "problems": ["says \"no\" \\ here", "bell\u0007, C1 \u009b, cut )" +
                "\uFFFD\uFFFD\"]}\n");
}

TEST(FormatJsonEntry, AsciiOnlyEscapesEveryCharacterPastAscii) {
  ASSERT_TRUE(cp932_conversion_available());
  // 0xDB is U+FF9B, whose UTF-8 form EF BE 9B holds CSI as an 8-bit control.
  const ArchiveEntry entry = entry_named(
      "\xDB"
      "2J\x83\x5C",
      16, 1);
  const JsonProblems one{{"C1 \xC2\x9B, wide \xF0\x9F\x98\x80, cut \xE3\x82"}, 1};
  EXPECT_EQ(json(entry, 16, &one, true),
            R"({"name": "\uff9b2J\u30bd", "name_bytes": "db324a835c", "start": 16, "size": 1, )"
            R"("past_end": 1, "problems": ["C1 \u009b, wide \ud83d\ude00, cut \ufffd\ufffd"]})"
            "\n");
}

// A run over several archives names the archive first, escaped like a name;
// the other keys stay as they are.
TEST(FormatJsonEntry, ArchiveComesFirst) {
  const ArchiveEntry entry = entry_named("A", 16, 1);
  const std::string rest =
      R"("name": "A", "name_bytes": "41", "start": 16, "size": 1, "past_end": 0})"
      "\n";
  struct Case {
    std::string_view archive;
    std::string value;
  };
  const Case cases[] = {
      {"B.PAR", R"("B.PAR")"},
      {"dir/\"q\"\\x.par", R"("dir/\"q\"\\x.par")"},
      {"\x1B[2J\xFF.par", "\"\\u001b[2J\uFFFD.par\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json(entry, 17, nullptr, false, &c.archive),
              "{\"archive\": " + c.value + ", " + rest);
  }
  // For a terminal that reads no UTF-8, as every other string.
  const std::string_view so = "\xE3\x82\xBD.par";
  EXPECT_EQ(json(entry, 17, nullptr, true, &so), "{\"archive\": \"\\u30bd.par\", " + rest);
  JsonProblems none{};
  const std::string_view archive = "B.PAR";
  EXPECT_EQ(json(entry, 17, &none, false, &archive), "{\"archive\": \"B.PAR\", " +
                                                         rest.substr(0, rest.size() - 2) +
                                                         R"(, "problems": []})" + "\n");
}

TEST(FormatJsonEntry, LongestObjectFits) {
  // Twelve control bytes, an archive path and four problems past the
  // longest length, each byte of which takes six: the longest object there
  // can be.
  const std::string name(kMaxNameLength, '\x01');
  const std::string text(kMaxJsonProblemLength + 10, '\x1B');
  const std::string path(kMaxJsonArchiveLength + 10, '\x02');
  const std::string_view archive = path;
  JsonProblems problems{};
  for (std::string_view& item : problems.items) item = text;
  problems.count = kMaxJsonProblems;
  std::string problem = "\"";
  problem += repeated("\\u001b", kMaxJsonProblemLength) + "\"";
  EXPECT_EQ(json(entry_named(name, 16, 0), 16, &problems, false, &archive),
            "{\"archive\": \"" + repeated("\\u0002", kMaxJsonArchiveLength) + "\", \"name\": \"" +
                repeated("\\u0001", kMaxNameLength) + "\", \"name_bytes\": \"" +
                repeated("01", kMaxNameLength) +
                "\", \"start\": 16, \"size\": 0, \"past_end\": 0, \"problems\": [" +
                repeated(problem + ", ", kMaxJsonProblems - 1) + problem + "]}\n");
}

// True if `text` is printable ASCII but for its final newline.
bool is_ascii_line(std::string_view text) {
  if (text.empty() || text.back() != '\n') return false;
  text.remove_suffix(1);
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// True if `text` is well-formed UTF-8 holding no control character but its
// final newline.
bool is_clean_line(std::string_view text) {
  if (text.empty() || text.back() != '\n') return false;
  text.remove_suffix(1);
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8_char_at(text, i);
    if (c.length == 0 || c.scalar < 0x20 || c.scalar == 0x7F) return false;
    i += c.length;
  }
  return true;
}

TEST(FormatJsonEntry, AnyNameGivesCleanUtf8AndCleanAscii) {
  ASSERT_TRUE(cp932_conversion_available());
  // Every byte alone and every pair of bytes, at the end of a name and
  // before a third byte.
  for (int first = 1; first <= 0xFF; ++first) {
    for (int second = 0; second <= 0xFF; ++second) {
      std::string name(1, static_cast<char>(first));
      if (second != 0) name += {static_cast<char>(second), 'A'};
      const std::string line = json(entry_named(name, 4096, 1), 4097);
      ASSERT_TRUE(is_clean_line(line)) << testing::PrintToString(line);
      const std::string ascii = json(entry_named(name, 4096, 1), 4097, nullptr, true);
      ASSERT_TRUE(is_ascii_line(ascii)) << testing::PrintToString(ascii);
    }
  }
}

}  // namespace
}  // namespace parex

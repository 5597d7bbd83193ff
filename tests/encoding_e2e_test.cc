// End-to-end tests of --encoding: names of each code page that parex reads
// as text, made by the C library's iconv, listed, shown in JSON, unpacked,
// stored again, edited and compared under -U; the names that -c -U refuses because they do
// not come back as themselves; an unknown code page.
#include <iconv.h>

#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

using namespace parex::e2e;

// `utf8` in the code page iconv calls `code_page`, or "" when it does not
// convert.
std::string in_code_page(const std::string& utf8, const std::string& code_page) {
  const iconv_t convert = ::iconv_open(code_page.c_str(), "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = utf8;
  std::string out(4 * utf8.size() + 4, '\0');
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  const std::size_t result = ::iconv(convert, &in_at, &in_left, &out_at, &out_left);
  ::iconv_close(convert);
  if (result == static_cast<std::size_t>(-1)) return "";
  out.resize(out.size() - out_left);
  return out;
}

struct CodePage {
  std::string name;     // as --encoding takes it
  std::string iconv;    // as iconv names it
  std::string words;    // a name's stem in UTF-8, which the code page holds
  std::string lacking;  // a character that it holds no exact form of
  std::string in_line;  // how -c's refusal names it
};

const std::vector<CodePage>& code_pages() {
  static const std::vector<CodePage> all = {
      {"cp932", "CP932", "\u65E5\u672C", "\uD55C", "code page 932"},
      {"cp936", "CP936", "\u4E2D\u6587", "\uD55C", "cp936"},
      {"cp949", "CP949", "\uD55C\uAE00", "\u4E02", "cp949"},
      {"cp950", "CP950", "\u4E2D\u6587", "\u4EEC", "cp950"},
      // A C1 control is no character of a name: it decodes as U+FFFD.
      {"utf-8", "UTF-8", "\u00E9\u96EA", "\u0085", "utf-8"},
  };
  return all;
}

// A name of each code page is listed, shown in JSON and created under its
// Unicode form with -U, and -c -U stores it as those bytes again.
TEST_F(E2E, NamesOfEachCodePageAreReadAsItsText) {
  const std::string data(16, 'd');
  for (const CodePage& page : code_pages()) {
    ASSERT_TRUE(fresh_scratch());
    const std::string bytes = in_code_page(page.words, page.iconv);
    ASSERT_FALSE(bytes.empty()) << page.name;
    const std::string shown = page.words + ".TXT";
    put("A.PAR", make_archive({{bytes, ".TXT", data}}));
    const Args encoding{"--encoding=" + page.name};
    const Outcome listed = run({"-U", encoding[0], "-l", "A.PAR"});
    EXPECT_EQ(listed.status, 0) << page.name << listed.err;
    EXPECT_EQ(listed.out, text(listing_line(shown, bytes.size() + 4, 0x1000, 16))) << page.name;
    const Outcome json = run({encoding[0], "--json", "-l", "A.PAR"});
    EXPECT_NE(json.out.find("{\"name\": \"" + shown + "\""), std::string::npos)
        << page.name << json.out;
    // A UTF-8 terminal shows the name decoded, without -U too.
    const Outcome shown_on_terminal =
        run({encoding[0], "-l", "A.PAR"}, {.terminal = true, .locale = "C.UTF-8"});
    EXPECT_NE(on_screen(shown_on_terminal.out).find(on_screen(shown)), std::string::npos)
        << page.name << shown_on_terminal.out;
    const Outcome unpacked = run({"-U", encoding[0], "A.PAR"});
    EXPECT_EQ(unpacked.status, 0) << page.name << unpacked.err;
    EXPECT_EQ(get_utf8(shown), data) << page.name;
    const Outcome packed = run({"-cU", encoding[0], "B.PAR", shown});
    EXPECT_EQ(packed.status, 0) << page.name << packed.err;
    const Outcome raw = run({"-l", "B.PAR"});
    EXPECT_EQ(raw.out.substr(0, bytes.size() + 4), bytes + ".TXT") << page.name;
  }
}

// -c -U stores a name only if its bytes in the code page decode back to
// exactly the name given.
TEST_F(E2E, CreateRefusesANameWithoutAnExactFormInTheCodePage) {
  put("OLD.PAR", make_archive({{"OLD", "", "old"}}));
  const std::string old = get("OLD.PAR");
  for (const CodePage& page : code_pages()) {
    const std::string name = "a" + page.lacking + "b";
    put_utf8(name, "x");
    const Outcome outcome = run({"-cU", "--encoding=" + page.name, "OLD.PAR", name});
    EXPECT_EQ(outcome.status, 1) << page.name;
    EXPECT_EQ(outcome.err,
              text("parex: \"" + name + "\": its name has no exact " + page.in_line + " form\n"))
        << page.name;
    EXPECT_TRUE(get("OLD.PAR") == old) << page.name;
  }
}

// The edits and --compare read names as text of --encoding's code page
// under -U: each edit writes what -c -U writes from the changed files, a new
// name without an exact form is refused with the archive left alone, and
// --compare finds the files that -U unpacked under the names' Unicode form.
TEST_F(E2E, EditsAndCompareReadNamesAsTheCodePagesText) {
  const std::string data(16, 'd');
  for (const CodePage& page : code_pages()) {
    SCOPED_TRACE(page.name);
    ASSERT_TRUE(fresh_scratch());
    const std::string bytes = in_code_page(page.words, page.iconv);
    ASSERT_FALSE(bytes.empty());
    const std::string old_name = page.words + ".TXT";
    const std::string new_name = page.words + ".DAT";
    const std::string encoding = "--encoding=" + page.name;
    const std::string original = make_archive({{bytes, ".TXT", data}, {"K", "", "k"}});
    put("K", "k");
    // What -c -U writes from `name` holding `bytes_of_name`, then K.
    const auto created = [&](const std::string& name, const std::string& bytes_of_name) {
      put_utf8(name, bytes_of_name);
      const Outcome packed = run({"-cqU", encoding, "WANT.PAR", name, "K"});
      EXPECT_EQ(packed.status, 0) << packed.err;
      return get("WANT.PAR");
    };
    struct Case {
      Args edit;
      std::string want;
    };
    const Case cases[] = {
        {{"--rename", "A.PAR", old_name, new_name}, created(new_name, data)},
        {{"-u", "A.PAR", old_name}, created(old_name, "new")},
        {{"--delete", "A.PAR", page.words + "*"}, make_archive({{"K", "", "k"}})},
    };
    for (const Case& c : cases) {
      put("A.PAR", original);
      if (c.edit[0] == "-u") put_utf8(old_name, "new");
      Args args{"-qU", encoding};
      args.insert(args.end(), c.edit.begin(), c.edit.end());
      const Outcome edited = run(args);
      EXPECT_EQ(edited.status, 0) << where(args) << edited.err;
      EXPECT_TRUE(get("A.PAR") == c.want) << where(args);
    }
    put("A.PAR", original);
    const std::string lacking = "a" + page.lacking + "b";
    const Outcome refused = run({"-U", encoding, "--rename", "A.PAR", old_name, lacking});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, text("parex: \"" + lacking + "\": its name has no exact " +
                                page.in_line + " form\n"));
    EXPECT_TRUE(get("A.PAR") == original);
    ASSERT_EQ(run({"-qU", encoding, "-d", "U", "A.PAR"}).status, 0);
    const Outcome same = run({"-U", encoding, "--compare", "-d", "U", "A.PAR"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
    put_utf8("U/" + old_name, "changed");
    const Outcome differs = run({"-U", encoding, "--compare", "-d", "U", "A.PAR"});
    EXPECT_EQ(differs.status, 3) << differs.err;
    EXPECT_EQ(differs.out, text(old_name + ": differs\n"));
  }
}

// Without -U a name is checked as code page 932 bytes, whatever --encoding
// says: 0xB0 is a character of its own there, and the 0x5C after it a
// backslash. With -U it is checked in its Unicode form: one character of
// code page 936.
TEST_F(E2E, WithoutUnicodeTheNameCheckReadsCodePage932) {
  put("B.PAR", make_archive({{"\xB0\x5C", ".TXT", "x"}}));
  const Outcome bytes = run({"--encoding=cp936", "B.PAR"});
  EXPECT_EQ(bytes.status, 1);
  EXPECT_EQ(bytes.err, text(kCannotOpen));
  const Outcome decoded = run({"-U", "--encoding=cp936", "B.PAR"});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(get_utf8("\u7668.TXT"), "x");
}

TEST_F(E2E, AnUnknownEncodingIsAMistakeThatListsTheKnownOnes) {
  put("A.PAR", make_archive({{"A", "", "a"}}));
  for (const Args& args : {Args{"--encoding=latin1", "A.PAR"}, Args{"--encoding", "", "A.PAR"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 1) << where(args);
    EXPECT_EQ(outcome.out, "") << where(args);
    EXPECT_TRUE(outcome.err.starts_with(
        text("parex: \"" + args[0].substr(std::min(args[0].size(), std::size_t{11})) +
             "\": unknown encoding; known: cp932, cp936, cp949, cp950, utf-8\n")))
        << where(args) << outcome.err;
    EXPECT_EQ(get("A.PAR"), make_archive({{"A", "", "a"}})) << where(args);
  }
  EXPECT_EQ(listing(), std::vector<std::string>{"A.PAR"});
}

}  // namespace

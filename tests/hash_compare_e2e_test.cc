// End-to-end tests of --hash and --compare against the system's own tools
// run on the same unpacked folder: coreutils' sha256sum, sha1sum and md5sum
// (and their -c, which reads parex's lines back), Python's zlib.crc32 and
// cmp.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "process.h"

namespace {

using namespace parex::e2e;

// Runs a host tool in `folder` (standard input closed) and returns what it
// left.
Outcome run_tool(const fs::path& folder, const fs::path& capture, const Args& argv) {
  return run_process(Process{.file = argv[0], .argv = argv, .folder = folder, .capture = capture});
}

// Entries of several sizes (an empty one, one over a copy block) and a name
// of code page 932 bytes.
const std::vector<StoredFile> kFiles = {{"A", ".TXT", std::string(16, 'a')},
                                        {"EMPTY", "", std::string(16, '\0')},
                                        {"BIG", ".BIN", std::string(300000, 'x') + "end"},
                                        {"\x8A\xBF", ".TXT", "kanji"}};

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A Windows build's text streams end lines in CR LF.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Checksum lines with each name as the host stores the file (under Wine,
// converted from the program's code page).
std::vector<std::string> host_lines(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  for (std::string& line : lines) {
    const std::size_t gap = line.find("  ");
    line = line.substr(0, gap + 2) + host_name(line.substr(gap + 2), settings().name_code_page);
  }
  return lines;
}

// The checksum lines of -l --hash, of unpacking with --hash (each as its file
// is written) and of the coreutils tool on the unpacked files are the same
// lines, and the tool's -c checks the folder against parex's.
TEST_F(E2E, HashLinesAreThoseOfCoreutils) {
  put("X.PAR", make_archive(kFiles));
  ASSERT_EQ(run({"-q", "-d", "U", "X.PAR"}).status, 0);
  Args names;
  for (const StoredFile& file : kFiles)
    names.push_back(host_name(file.name_field + file.extension_field, settings().name_code_page));
  for (const std::string algorithm : {"sha256", "sha1", "md5"}) {
    SCOPED_TRACE(algorithm);
    const Outcome listed = run({"-l", "--hash=" + algorithm, "X.PAR"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    Args tool = {algorithm + "sum"};
    tool.insert(tool.end(), names.begin(), names.end());
    const Outcome coreutils = run_tool(path("U"), root_, tool);
    ASSERT_EQ(coreutils.status, 0) << coreutils.err;
    EXPECT_EQ(host_lines(listed.out), lines_of(coreutils.out));
    const Outcome unpacked = run({"--hash=" + algorithm, "-d", "V", "X.PAR"});
    EXPECT_EQ(unpacked.out, listed.out);
    std::string sums;
    for (const std::string& line : host_lines(listed.out)) sums += line + "\n";
    ASSERT_TRUE(write_file((root_ / "SUMS").string(), sums));
    const Outcome checked =
        run_tool(path("U"), root_, {algorithm + "sum", "-c", (root_ / "SUMS").string()});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    fs::remove_all(path("V"));
  }
  // CRC-32 as zlib computes it, 8 digits.
  const Outcome crc = run({"-l", "--hash=crc32", "X.PAR"});
  const std::string script =
      "import sys, zlib\n"
      "for name in sys.argv[1:]:\n"
      "    data = open(name, 'rb').read()\n"
      "    sys.stdout.buffer.write(b'%08x  ' % zlib.crc32(data) + name.encode('utf-8', "
      "'surrogateescape') + b'\\n')\n";
  Args python = {"python3", "-c", script};
  python.insert(python.end(), names.begin(), names.end());
  const Outcome zlib = run_tool(path("U"), root_, python);
  ASSERT_EQ(zlib.status, 0) << zlib.err;
  EXPECT_EQ(host_lines(crc.out), lines_of(zlib.out));
  // --json: each object gains the key of the algorithm.
  const Outcome json = run({"-l", "--json", "--hash=sha1", "X.PAR"});
  const std::string first = lines_of(json.out).at(0);
  EXPECT_NE(
      first.find(", \"sha1\": \"" +
                 lines_of(run({"-l", "--hash=sha1", "X.PAR"}).out).at(0).substr(0, 40) + "\""),
      std::string::npos)
      << first;
  const Outcome unknown = run({"-l", "--hash=sha512", "X.PAR"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, text("parex: --hash takes sha256, sha1, md5 or crc32\n"));
}

// The checksum is over the bytes unpacking writes, 0xFF past the end
// included; a name with a backslash is escaped as coreutils escapes it.
TEST_F(E2E, HashTakesTheFillAndEscapesNames) {
  std::string archive = make_record("A\\B", "", 0x100) + make_record("C", "", 0x110);
  archive.resize(4096, '\0');
  archive += "abc";  // A\B runs to 0x1100, 253 bytes past the end
  put("X.PAR", archive);
  put("FILLED", "abc" + std::string(253, '\xFF'));
  const Outcome sum = run_tool(work_, root_, {"sha256sum", "FILLED"});
  ASSERT_EQ(sum.status, 0);
  const std::string digest = sum.out.substr(0, 64);
  const Outcome listed = run({"-l", "--force", "--hash=sha256", "X.PAR"});
  EXPECT_EQ(lines_of(listed.out).at(0), "\\" + digest + "  A\\\\B");
}

// The host's path of the crypto library that the program loads for a
// digest; empty if this process cannot load it either.
std::string crypto_library_path() {
  void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  link_map* map = nullptr;
  if (library == nullptr || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) return {};
  return map->l_name;
}

// Where the system's crypto library cannot be loaded (a mount namespace of
// the run's own has an empty file in its place), a run that takes no
// digest goes as anywhere, and --hash names the library it lacks while
// CRC-32, its own, stays at hand.
TEST_F(E2E, HashNamesTheCryptoLibraryThatCannotBeLoaded) {
  if (windows_target()) GTEST_SKIP() << "Windows' CNG is part of the system";
  const std::string library = crypto_library_path();
  ASSERT_FALSE(library.empty()) << dlerror();
  put("X.PAR", make_archive({kFiles[0]}));
  // Mounts /dev/null over the library in a namespace of its own, then runs
  // the rest of its words there.
  const auto without_library = [&](const Args& words) {
    Args argv = {"unshare", "-rm", "sh", "-c", "mount --bind /dev/null \"$0\" && exec \"$@\"",
                 library};
    argv.insert(argv.end(), words.begin(), words.end());
    return run_tool(work_, root_, argv);
  };
  Args parex = settings().command_prefix;
  parex.push_back(settings().command);
  const auto parex_with = [&](const Args& args) {
    Args words = parex;
    words.insert(words.end(), args.begin(), args.end());
    return without_library(words);
  };
  const Outcome probe = without_library({"true"});
  if (probe.status != 0) GTEST_SKIP() << "no mount namespace of its own here: " << probe.err;
  const Outcome listed = run({"-l", "X.PAR"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const Outcome bare = parex_with({"-l", "X.PAR"});
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, listed.out);
  const Outcome hashed = parex_with({"-l", "--hash=sha256", "X.PAR"});
  EXPECT_EQ(hashed.err,
            "parex: this system cannot take that checksum: its crypto library could not be "
            "loaded: libcrypto.so.3\n");
  EXPECT_EQ(hashed.status, 1);
  EXPECT_EQ(hashed.out, "");
  const Outcome crc = parex_with({"-l", "--hash=crc32", "X.PAR"});
  EXPECT_EQ(crc.err, "");
  EXPECT_EQ(crc.out, run({"-l", "--hash=crc32", "X.PAR"}).out);
}

// --compare tells, for each entry, what cmp tells of the unpacked file and
// the folder's, and names the plain files that no entry names; status 3 when
// it wrote a line, 0 when the folder is as unpacking leaves it.
TEST_F(E2E, CompareTellsWhatCmpTells) {
  const std::vector<StoredFile> files = {{"A", ".TXT", std::string(16, 'a')},
                                         {"B", ".BIN", std::string(200000, 'b')},
                                         {"C", "", "ccc"}};
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;  // made to the unpacked folder
    std::string out;
  };
  const Case cases[] = {
      {"as unpacked", [](const fs::path&) {}, ""},
      {"a byte changed deep in a file",
       [](const fs::path& u) {
         std::string b(200000, 'b');
         b[150000] = 'X';
         ASSERT_TRUE(write_file((u / "B.BIN").string(), b));
       },
       "B.BIN: differs\n"},
      {"a shorter file, a missing one, an extra one and a folder",
       [](const fs::path& u) {
         ASSERT_TRUE(write_file((u / "A.TXT").string(), std::string(15, 'a')));
         fs::remove(u / "C");
         fs::create_directory(u / "C");
         ASSERT_TRUE(write_file((u / "NEW").string(), "n"));
       },
       "A.TXT: differs\nC: missing\nNEW: not in the archive\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fresh_scratch());
    put("X.PAR", make_archive(files));
    ASSERT_EQ(run({"-q", "-d", "U", "X.PAR"}).status, 0);
    ASSERT_EQ(run({"-q", "-d", "ORIG", "X.PAR"}).status, 0);
    c.change(path("U"));
    // What cmp says of each entry's file, as --compare is to say it.
    std::string want;
    for (const std::string name : {"A.TXT", "B.BIN", "C"}) {
      if (!fs::is_regular_file(path("U/" + name))) {
        want += name + ": missing\n";
      } else if (run_tool(work_, root_, {"cmp", "-s", path("ORIG/" + name), path("U/" + name)})
                     .status != 0) {
        want += name + ": differs\n";
      }
    }
    if (fs::exists(path("U/NEW"))) want += "NEW: not in the archive\n";
    EXPECT_EQ(want, c.out);
    const Outcome compared = run({"--compare", "-d", "U", "X.PAR"});
    EXPECT_EQ(compared.out, text(want));
    EXPECT_EQ(compared.status, want.empty() ? 0 : 3) << compared.err;
    // It reads only.
    EXPECT_EQ(listing(), (std::vector<std::string>{"ORIG", "U", "X.PAR"}));
  }
  // --json: one object per entry and file.
  put("U/NEW", "n");
  const Outcome json = run({"--compare", "--json", "-d", "U", "X.PAR"});
  EXPECT_EQ(json.status, 3);
  const std::vector<std::string> objects = lines_of(json.out);
  ASSERT_EQ(objects.size(), 4u) << json.out;
  EXPECT_NE(objects[0].find("\"state\": \"differs\""), std::string::npos) << objects[0];
  EXPECT_NE(objects[2].find("\"state\": \"missing\""), std::string::npos) << objects[2];
  EXPECT_EQ(objects[3], "{\"name\": \"NEW\", \"name_bytes\": \"4e4557\", \"state\": \"extra\"}");
  const Outcome two = run({"--compare", "X.PAR", "X.PAR"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, text("parex: --compare takes one ARCHIVE\n"));
  const Outcome missing_folder = run({"--compare", "-d", "NONE", "X.PAR"});
  EXPECT_EQ(missing_folder.status, 1);
  EXPECT_FALSE(fs::exists(path("NONE")));
}

}  // namespace

// End-to-end tests of the progress line: on a terminal's standard error a
// long unpacking or packing shows it and erases it before each listing
// line and at the end; a file, -q and -O never get a byte of it. The runs
// are made long by the preloaded fault library, which slows every write
// into a regular file as a slow disk would (PAREX_FAULT_SLOW_WRITES), so
// nothing here is timed.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

using namespace parex::e2e;

// Ten entries of 320 KiB, 3.1 MiB in all: written 64 KiB at a time with a
// pause of 50 ms, some 2.5 s, the line due after the first second.
constexpr int kEntries = 10;
constexpr std::uint32_t kEntrySize = 320 * 1024;
const char* const kTotalText = "of 3.1 MiB";

std::string entry_name(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "FILE%02d", k);
  return name;
}

std::vector<StoredFile> entries(std::uint32_t size = kEntrySize) {
  std::vector<StoredFile> files;
  for (int k = 0; k < kEntries; ++k) {
    files.push_back({entry_name(k), ".BIN", std::string(size, static_cast<char>('a' + k))});
  }
  return files;
}

// The listing of the archive of entries(size), each line with its newline.
std::vector<std::string> listing_lines(std::uint32_t size = kEntrySize) {
  std::vector<std::string> lines;
  for (int k = 0; k < kEntries; ++k) {
    lines.push_back(listing_line(entry_name(k) + ".BIN", 0x1000 + k * size, size));
  }
  return lines;
}

// The environment that makes every write into a file slow.
std::vector<std::pair<std::string, std::string>> slow_disk() {
  return {{"LD_PRELOAD", PAREX_FAULT_LIBRARY},
          {"PAREX_FAULT_SLOW_WRITES", "50000"},
          {"ASAN_OPTIONS", settings().asan_options + ":verify_asan_link_order=0"}};
}

RunOptions on_terminal(bool slow) {
  RunOptions options{.terminal = true, .errors_on_terminal = true};
  if (slow) options.environment = slow_disk();
  return options;
}

// The lines a terminal shows at the end of `bytes`: a carriage return goes
// to the line's start, ESC [ K erases from the cursor to the line's end, a
// newline ends the line, and anything else is drawn over what stands there.
std::vector<std::string> screen_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, 3, "\x1b[K") == 0) {
      line.resize(column);
      i += 2;
    } else if (bytes[i] == '\r') {
      column = 0;
    } else if (bytes[i] == '\n') {
      lines.push_back(line + "\n");
      line.clear();
      column = 0;
    } else {
      if (column < line.size()) {
        line[column] = bytes[i];
      } else {
        line += bytes[i];
      }
      ++column;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// True if `bytes` hold "D UNIT of TOTAL (P%)": D a figure (digits and a
// point), UNIT B, KiB or MiB, P digits.
bool holds_progress_text(const std::string& bytes, const std::string& total) {
  const std::string of = " of " + total + " (";
  for (std::size_t at = bytes.find(of); at != std::string::npos; at = bytes.find(of, at + 1)) {
    std::size_t unit = at;
    while (unit > 0 && std::isalpha(static_cast<unsigned char>(bytes[unit - 1]))) --unit;
    const std::string unit_text = bytes.substr(unit, at - unit);
    if (unit_text != "B" && unit_text != "KiB" && unit_text != "MiB") continue;
    if (unit < 2 || bytes[unit - 1] != ' ' ||
        !std::isdigit(static_cast<unsigned char>(bytes[unit - 2]))) {
      continue;
    }
    std::size_t share = at + of.size();
    const std::size_t digits = share;
    while (share < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[share]))) ++share;
    if (share > digits && bytes.compare(share, 2, "%)") == 0) return true;
  }
  return false;
}

// Expects `bytes`, what a terminal got of a slow run, to hold the progress
// line, each listing line of `listing` to begin where nothing else stands
// before it on its line (a line's start, or just after an erase), the
// stream to end with an erase if a line was drawn after the last listing
// line, and the screen to show the listing alone at the end.
void expect_line_shown_and_erased(const std::string& bytes, const std::vector<std::string>& listing,
                                  const std::string& what, const char* total = "3.1 MiB") {
  EXPECT_TRUE(holds_progress_text(bytes, total)) << what << ": no progress line in " << bytes;
  for (const std::string& line : listing) {
    const std::size_t at = bytes.find(line);
    ASSERT_NE(at, std::string::npos) << what << ": " << line;
    const bool line_start = at == 0 || bytes[at - 1] == '\n';
    const bool after_erase = at >= 3 && bytes.compare(at - 3, 3, "\x1b[K") == 0;
    EXPECT_TRUE(line_start || after_erase) << what << ": " << line << " in " << bytes;
  }
  EXPECT_EQ(screen_lines(bytes), listing) << what;
  // A line drawn during the last entry's copy is erased as the run ends.
  const std::string tail = bytes.substr(bytes.rfind(listing.back()) + listing.back().size());
  if (tail.find(" of ") != std::string::npos) {
    EXPECT_TRUE(tail.ends_with("\r\x1b[K")) << what << ": " << tail;
  }
}

class ProgressOnTerminal : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    if (windows_target()) {
      GTEST_SKIP() << "the slow disk is a library preloaded into a native program, and a "
                      "Windows console host under Wine redraws the screen its own way";
    }
  }
};

// Unpacking into files: the line with the bytes done of the total shows,
// each listing line starts on a line of its own, and nothing of the line
// is left once the run ends; the files are as a quick run writes them.
TEST_F(ProgressOnTerminal, ShowsWhileUnpackingAndIsErasedBeforeEachListingLine) {
  // With -j, 10 MiB: enough for two workers, whose copies count into the
  // one line while the main thread lists each entry as it ends.
  struct Case {
    const char* what;
    Args args;
    std::uint32_t size;
    const char* total;
  };
  const Case cases[] = {
      {"one thread", {"A.PAR"}, kEntrySize, "3.1 MiB"},
      {"-j 4", {"-j", "4", "A.PAR"}, 1024 * 1024, "10.0 MiB"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fresh_scratch());
    put("A.PAR", make_archive(entries(c.size)));
    const Outcome outcome = run(c.args, on_terminal(true));
    EXPECT_EQ(outcome.status, 0) << c.what;
    expect_line_shown_and_erased(outcome.out, listing_lines(c.size), c.what, c.total);
    for (int k = 0; k < kEntries; ++k) {
      EXPECT_TRUE(get(entry_name(k) + ".BIN") == std::string(c.size, static_cast<char>('a' + k)))
          << c.what << " " << entry_name(k);
    }
  }
}

// Packing the same files: the line counts their bytes, and the archive is
// the one the builder makes of them.
TEST_F(ProgressOnTerminal, ShowsWhilePacking) {
  Args args = {"-c", "NEW.PAR"};
  for (int k = 0; k < kEntries; ++k) {
    put(entry_name(k) + ".BIN", std::string(kEntrySize, static_cast<char>('a' + k)));
    args.push_back(entry_name(k) + ".BIN");
  }
  const Outcome outcome = run(args, on_terminal(true));
  EXPECT_EQ(outcome.status, 0);
  expect_line_shown_and_erased(outcome.out, listing_lines(), "packing");
  EXPECT_TRUE(get("NEW.PAR") == make_archive(entries()));
}

// Standard error on a file, -q and -O (its bytes into a file, as slow as
// unpacking) never get the line: what the terminal and standard error's
// file get of a slow run is what they get of a quick one.
TEST_F(ProgressOnTerminal, NeverOnAFileWithQuietOrOntoStandardOutput) {
  struct Case {
    const char* what;
    Args args;
    RunOptions options;
  };
  RunOptions errors_on_file{.terminal = true};
  RunOptions onto_file{.terminal = true, .errors_on_terminal = true};
  onto_file.output_into = OutputInto{"OUT", Redirect::kTruncate};
  const Case cases[] = {
      {"standard error on a file", {"A.PAR"}, errors_on_file},
      {"-q", {"-q", "A.PAR"}, on_terminal(false)},
      {"-O", {"-O", "A.PAR"}, onto_file},
  };
  for (const Case& c : cases) {
    Outcome runs[2];
    for (const bool slow : {false, true}) {
      ASSERT_TRUE(fresh_scratch());
      put("A.PAR", make_archive(entries()));
      RunOptions options = c.options;
      if (slow) options.environment = slow_disk();
      runs[slow] = run(c.args, options);
      EXPECT_EQ(runs[slow].status, 0) << c.what;
    }
    EXPECT_EQ(runs[1].out, runs[0].out) << c.what;
    EXPECT_EQ(runs[1].err, runs[0].err) << c.what;
    EXPECT_EQ(runs[1].out.find(kTotalText), std::string::npos) << c.what;
  }
}

}  // namespace

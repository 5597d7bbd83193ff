#include "extractor/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace parex {
namespace {

using std::chrono::milliseconds;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
constexpr std::uint64_t kGiB = 1024 * kMiB;

std::string line_of(const ProgressFigures& figures, std::size_t columns) {
  char line[kProgressLineCapacity];
  const std::size_t length = format_progress_line(figures, columns, line);
  return {line, length};
}

// The line for fake figures on terminals of several widths: the parts left
// out in their order as the terminal narrows, never the last column, sizes
// cut rather than rounded up, and the edges of the figures.
TEST(ProgressLine, FormatsTheFiguresToFitTheTerminal) {
  struct Case {
    const char* what;
    ProgressFigures figures;
    std::size_t columns;
    std::string line;
  };
  // 1 MiB of 4.5 MiB in 2 s: 512 KiB/s, 7 s left; the full line is 46 columns.
  const ProgressFigures quarter{kMiB, 4 * kMiB + 512 * kKiB, milliseconds(2000)};
  const Case cases[] = {
      {"wide", quarter, 120, "1.0 MiB of 4.5 MiB (22%), 512 KiB/s, 0:07 left"},
      {"the terminal tells no width", quarter, 0, "1.0 MiB of 4.5 MiB (22%), 512 KiB/s, 0:07 left"},
      {"just wide enough", quarter, 47, "1.0 MiB of 4.5 MiB (22%), 512 KiB/s, 0:07 left"},
      {"one column short: no share", quarter, 46, "1.0 MiB of 4.5 MiB, 512 KiB/s, 0:07 left"},
      {"then no rate", quarter, 40, "1.0 MiB of 4.5 MiB, 0:07 left"},
      {"then the sizes alone", quarter, 20, "1.0 MiB of 4.5 MiB"},
      {"not even the sizes", quarter, 18, ""},
      {"nothing to write", {0, 0, milliseconds(5000)}, 80, "0 B of 0 B"},
      {"nothing done yet: no rate", {0, kMiB, milliseconds(1500)}, 80, "0 B of 1.0 MiB (0%)"},
      {"more done than the total",
       {3000, 2000, milliseconds(1000)},
       80,
       "2.9 KiB of 2.9 KiB (100%), 2.9 KiB/s, 0:00 left"},
      {"the largest sizes",
       {std::uint64_t{1} << 63, ~std::uint64_t{0}, milliseconds(1000)},
       80,
       "8.0 EiB of 15.9 EiB (50%), 8.0 EiB/s, 0:01 left"},
      {"hours left",
       {kMiB, 4 * kGiB, milliseconds(1000)},
       80,
       "1.0 MiB of 4.0 GiB (0%), 1.0 MiB/s, 1:08:15 left"},
      {"past 100 hours: no time left",
       {1, kGiB, milliseconds(1000)},
       80,
       "1 B of 1.0 GiB (0%), 1 B/s"},
      {"the ends of a unit, no time gone",
       {1023, kMiB - 1, milliseconds(0)},
       19,
       "1023 B of 1023 KiB"},
      {"a hundred of a unit",
       {100 * kKiB, 100 * kKiB, milliseconds(0)},
       80,
       "100 KiB of 100 KiB (100%)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_of(c.figures, c.columns), c.line) << c.what;
  }
}

// Not before a second, then at most every quarter of one; only unpacking
// into files and packing show it, never with -q.
TEST(ProgressLine, WhenAndForWhichRunsItIsDrawn) {
  EXPECT_EQ(next_progress_draw(false, milliseconds(0)), milliseconds(1000));
  EXPECT_EQ(next_progress_draw(false, milliseconds(7000)), milliseconds(1000));
  EXPECT_EQ(next_progress_draw(true, milliseconds(1000)), milliseconds(1250));
  EXPECT_EQ(next_progress_draw(true, milliseconds(1731)), milliseconds(1981));
  struct Case {
    RunAction action;
    bool quiet;
    bool shows;
  };
  const Case cases[] = {
      {RunAction::kUnpack, false, true},    {RunAction::kUnpack, true, false},
      {RunAction::kCreate, false, true},    {RunAction::kCreate, true, false},
      {RunAction::kToStdout, false, false}, {RunAction::kList, false, false},
      {RunAction::kTest, false, false},     {RunAction::kNone, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shows_progress(c.action, c.quiet), c.shows)
        << static_cast<int>(c.action) << (c.quiet ? " -q" : "");
  }
}

// On a file the meter stays inactive: no counter for the copies, and
// nothing written, whatever the run does with it.
TEST(ProgressMeter, StaysSilentOnAFile) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  static ProgressMeter meter;
  progress_start(&meter, file, 10 * kMiB);
  EXPECT_EQ(progress_counter(&meter), nullptr);
  progress_release(&meter);
  progress_hold(&meter);
  progress_add(&meter, kMiB);
  progress_stop(&meter);
  EXPECT_EQ(std::ftell(file), 0);
  std::fclose(file);
}

}  // namespace
}  // namespace parex

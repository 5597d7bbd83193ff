#include "extractor/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace parex {

namespace {

using std::chrono::milliseconds;

// Room for one size, a rate or a time.
constexpr std::size_t kFigureCapacity = 32;

// No time left beyond this is shown: a guess so far ahead says nothing.
constexpr std::uint64_t kMaxSecondsLeft = 100 * 3600;

// `bytes` in the largest unit of 1024 it holds at least one of: three
// figures or four, a tenth below 100 ("4.5 MiB", "512 MiB", "1023 KiB"),
// cut, never rounded up, so a size is never shown larger than it is.
std::size_t format_size(std::uint64_t bytes, char (&text)[kFigureCapacity]) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  std::uint64_t scale = 1;
  while (unit + 1 < std::size(kUnits) && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  const std::uint64_t whole = bytes / scale;
  int length = 0;
  if (unit == 0 || whole >= 100) {
    length = std::snprintf(text, sizeof text, "%" PRIu64 " %s", whole, kUnits[unit]);
  } else {
    // The rest is below the scale, at most 2^60, so ten times it fits.
    const std::uint64_t tenth = bytes % scale * 10 / scale;
    length =
        std::snprintf(text, sizeof text, "%" PRIu64 ".%" PRIu64 " %s", whole, tenth, kUnits[unit]);
  }
  return static_cast<std::size_t>(length);
}

// `seconds` as M:SS, or H:MM:SS from an hour on.
std::size_t format_time(std::uint64_t seconds, char (&text)[kFigureCapacity]) {
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = seconds / 60 % 60;
  const std::uint64_t rest = seconds % 60;
  const int length =
      hours > 0 ? std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, hours,
                                minutes, rest)
                : std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, minutes, rest);
  return static_cast<std::size_t>(length);
}

// The parts of a line, each already formatted; an empty one is left out.
struct LineParts {
  std::string_view sizes;  // "DONE of TOTAL"
  std::string_view share;  // " (P%)"
  std::string_view rate;   // ", RATE/s"
  std::string_view left;   // ", TIME left"
};

// Joins the parts of `parts` into `line`; returns its length.
std::size_t join(const LineParts& parts, char (&line)[kProgressLineCapacity]) {
  std::size_t length = 0;
  for (const std::string_view part : {parts.sizes, parts.share, parts.rate, parts.left}) {
    // An empty part may hold no pointer at all.
    length += part.copy(line + length, part.size());
  }
  line[length] = '\0';
  return length;
}

std::size_t width_of(const LineParts& parts) {
  return parts.sizes.size() + parts.share.size() + parts.rate.size() + parts.left.size();
}

}  // namespace

bool shows_progress(RunAction action, bool quiet) {
  return !quiet && (action == RunAction::kUnpack || action == RunAction::kCreate);
}

milliseconds next_progress_draw(bool drawn_before, milliseconds last_drawn) {
  return drawn_before ? last_drawn + kProgressInterval : kProgressDelay;
}

std::size_t format_progress_line(const ProgressFigures& figures, std::size_t columns,
                                 char (&line)[kProgressLineCapacity]) {
  const std::uint64_t done = figures.done;
  const std::uint64_t total = std::max(figures.total, done);
  char done_text[kFigureCapacity];
  char total_text[kFigureCapacity];
  const std::size_t done_length = format_size(done, done_text);
  const std::size_t total_length = format_size(total, total_text);
  char sizes[2 * kFigureCapacity + 8];
  const int sizes_length =
      std::snprintf(sizes, sizeof sizes, "%.*s of %.*s", static_cast<int>(done_length), done_text,
                    static_cast<int>(total_length), total_text);
  char share[16] = "";
  if (total > 0) {
    // Cut, so 100% means done.
    const auto percent = static_cast<unsigned>(
        std::floor(100.0 * static_cast<double>(done) / static_cast<double>(total)));
    std::snprintf(share, sizeof share, " (%u%%)", percent);
  }
  char rate[kFigureCapacity + 8] = "";
  char left[kFigureCapacity + 8] = "";
  const double seconds = static_cast<double>(figures.elapsed.count()) / 1000.0;
  if (done > 0 && seconds > 0) {
    const double per_second = static_cast<double>(done) / seconds;
    char rate_text[kFigureCapacity];
    // A rate past what 64 bits hold is shown as the most they hold.
    const std::uint64_t shown_rate =
        per_second >= 1.8e19 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(per_second);
    const std::size_t rate_length = format_size(shown_rate, rate_text);
    std::snprintf(rate, sizeof rate, ", %.*s/s", static_cast<int>(rate_length), rate_text);
    const double seconds_left = std::ceil(static_cast<double>(total - done) / per_second);
    if (seconds_left <= static_cast<double>(kMaxSecondsLeft)) {
      char time_text[kFigureCapacity];
      const std::size_t time_length =
          format_time(static_cast<std::uint64_t>(seconds_left), time_text);
      std::snprintf(left, sizeof left, ", %.*s left", static_cast<int>(time_length), time_text);
    }
  }
  const std::size_t room = (columns == 0 ? kAssumedColumns : columns) - 1;
  const std::string_view all_sizes(sizes, static_cast<std::size_t>(sizes_length));
  // From the fullest line to the barest, the first that fits.
  const LineParts choices[] = {
      {all_sizes, share, rate, left},
      {all_sizes, {}, rate, left},
      {all_sizes, {}, {}, left},
      {all_sizes, {}, {}, {}},
  };
  for (const LineParts& parts : choices) {
    if (width_of(parts) <= room && width_of(parts) < kProgressLineCapacity) {
      return join(parts, line);
    }
  }
  line[0] = '\0';
  return 0;
}

namespace {

// Draws the line of where the run stands, in place of the one drawn before;
// the caller holds the meter's lock.
void draw_line(ProgressMeter* meter, milliseconds elapsed) {
  char line[kProgressLineCapacity];
  const ProgressFigures figures{meter->done.load(std::memory_order_relaxed), meter->total, elapsed};
  // Asked at each drawing: a window may be made narrower while it runs.
  const std::size_t length = format_progress_line(figures, terminal_columns(meter->err), line);
  if (meter->drawn) erase_terminal_line(meter->err);
  meter->drawn = false;
  if (length == 0) return;
  std::fwrite(line, 1, length, meter->err);
  std::fflush(meter->err);
  meter->drawn = true;
}

// The drawing thread: sleeps until the line is due or the run ends, then
// waits for the meter, which it gets only while the run copies.
void draw_until_stopped(void* context) {
  ProgressMeter* meter = static_cast<ProgressMeter*>(context);
  std::unique_lock<std::mutex> held(meter->lock);
  bool drawn_before = false;
  milliseconds last_drawn{0};
  while (!meter->stopping) {
    const milliseconds due = next_progress_draw(drawn_before, last_drawn);
    if (meter->wake.wait_until(held, meter->start + due, [&] { return meter->stopping; })) break;
    const milliseconds elapsed =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - meter->start);
    draw_line(meter, elapsed);
    drawn_before = true;
    last_drawn = elapsed;
  }
}

}  // namespace

void progress_start(ProgressMeter* meter, std::FILE* err, std::uint64_t total) {
  meter->active = false;
  if (!is_terminal(err)) return;
  meter->err = err;
  meter->done.store(0, std::memory_order_relaxed);
  meter->total = total;
  meter->stopping = false;
  meter->drawn = false;
  meter->start = std::chrono::steady_clock::now();
  meter->lock.lock();
  // A line is a help, not the job: a run whose thread cannot be had goes
  // on without one.
  if (!start_thread(draw_until_stopped, meter, &meter->drawer)) {
    meter->lock.unlock();
    return;
  }
  meter->held = true;
  meter->active = true;
}

void progress_set_total(ProgressMeter* meter, std::uint64_t total) {
  if (meter->active) meter->total = total;
}

void progress_add(ProgressMeter* meter, std::uint64_t bytes) {
  if (meter->active) meter->done.fetch_add(bytes, std::memory_order_relaxed);
}

std::atomic<std::uint64_t>* progress_counter(ProgressMeter* meter) {
  return meter->active ? &meter->done : nullptr;
}

void progress_release(ProgressMeter* meter) {
  if (!meter->active || !meter->held) return;
  meter->held = false;
  meter->lock.unlock();
}

void progress_hold(ProgressMeter* meter) {
  if (!meter->active || meter->held) return;
  meter->lock.lock();
  meter->held = true;
  if (meter->drawn) erase_terminal_line(meter->err);
  meter->drawn = false;
}

void progress_stop(ProgressMeter* meter) {
  if (!meter->active) return;
  progress_hold(meter);
  meter->stopping = true;
  meter->held = false;
  meter->lock.unlock();
  meter->wake.notify_one();
  join_thread(meter->drawer);
  meter->active = false;
}

}  // namespace parex

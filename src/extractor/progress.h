// The progress line of a long run: one line on a terminal's standard error
// that tells the bytes done of the total, the rate and the time left,
// redrawn in place a few times a second by a thread of its own while the
// run copies, and erased before the run writes anything else.
//
// The run's thread holds the meter from progress_start to progress_stop
// but for the copies of data, around which it lets go (progress_release
// before, progress_hold after, which erases a line drawn meanwhile); the
// drawing thread draws only while the run lets go. So every listing line
// and message finds the line erased, and the drawing never cuts into one.
// A run that copies in several threads lets go while they copy and holds
// while it writes, the same way; each copier counts into progress_counter.
#ifndef PAREX_EXTRACTOR_PROGRESS_H_
#define PAREX_EXTRACTOR_PROGRESS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "extractor/options.h"
#include "platform/platform.h"

namespace parex {

/// How long a run goes before its line is first drawn: short runs show
/// nothing at all.
inline constexpr std::chrono::milliseconds kProgressDelay{1000};

/// The least time between two drawings: the figures change often enough to
/// be read, without the terminal spending the run on them.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

/// The columns assumed of a terminal that tells none.
inline constexpr std::size_t kAssumedColumns = 80;

/// Room for the longest progress line, its terminating 0x00 included.
inline constexpr std::size_t kProgressLineCapacity = 128;

/// Where a run stands.
struct ProgressFigures {
  std::uint64_t done;                 ///< bytes written so far
  std::uint64_t total;                ///< bytes the run is to write
  std::chrono::milliseconds elapsed;  ///< since the run began
};

/// True if a run of `action` may show the line: one that writes entries
/// into files (not onto standard output, not a listing or a test) or packs,
/// without -q. Whether standard error is a terminal is progress_start's.
bool shows_progress(RunAction action, bool quiet);

/// When the line is next due, counted from the run's start: kProgressDelay
/// while none was drawn, else kProgressInterval after `last_drawn`. Pure.
std::chrono::milliseconds next_progress_draw(bool drawn_before,
                                             std::chrono::milliseconds last_drawn);

/// Formats the line of `figures` for a terminal of `columns` columns (0:
/// kAssumedColumns) into `line`, printable ASCII alone; returns its length.
/// "DONE of TOTAL (P%), RATE/s, TIME left", the sizes in units of 1024
/// (B, KiB, MiB, ...), TIME as M:SS or H:MM:SS; it never reaches the last
/// column (which would move the cursor onto the next line), leaving out the
/// share, then the rate, then the time left where the terminal is too
/// narrow; 0 where even the sizes do not fit. A rate that cannot be told
/// yet (nothing done, no time gone) and a time left past 100 hours are left
/// out; more done than the total counts the total as done. Pure.
std::size_t format_progress_line(const ProgressFigures& figures, std::size_t columns,
                                 char (&line)[kProgressLineCapacity]);

/// The meter of one run: a plain record of the run's thread and the
/// drawing thread. `active`, `held` and the fields set by progress_start
/// are the run's thread's; `total`, `stopping` and `drawn` are read and
/// written under `lock`; `done` by anyone.
struct ProgressMeter {
  std::FILE* err = nullptr;  ///< the terminal's stream
  bool active = false;       ///< a drawing thread runs
  bool held = false;         ///< the run's thread holds `lock`
  std::atomic<std::uint64_t> done{0};
  std::uint64_t total = 0;
  bool stopping = false;  ///< the drawing thread is to end
  bool drawn = false;     ///< a line stands on the terminal
  std::chrono::steady_clock::time_point start;
  std::mutex lock;
  std::condition_variable wake;
  Thread drawer;
};

/// Starts `meter` for a run that is to write `total` bytes, if `err` is a
/// terminal (otherwise the meter stays inactive and every call on it does
/// nothing): the drawing thread starts and the calling thread holds the
/// meter.
void progress_start(ProgressMeter* meter, std::FILE* err, std::uint64_t total);

/// Sets the total once it is known; the caller holds the meter.
void progress_set_total(ProgressMeter* meter, std::uint64_t total);

/// Counts `bytes` as done that the run need not write (an entry whose file
/// is kept).
void progress_add(ProgressMeter* meter, std::uint64_t bytes);

/// The counter that the run's copies add to (Copier::bytes_done), or
/// nullptr while the meter is inactive.
std::atomic<std::uint64_t>* progress_counter(ProgressMeter* meter);

/// Lets the line be drawn: before a copy, during which the run writes
/// nothing to a stream.
void progress_release(ProgressMeter* meter);

/// Takes the meter back after a copy, erasing the line if one was drawn,
/// before the run writes anything; does nothing if it is held already.
void progress_hold(ProgressMeter* meter);

/// Ends the drawing thread and erases the line, at the end of the run.
void progress_stop(ProgressMeter* meter);

}  // namespace parex

#endif  // PAREX_EXTRACTOR_PROGRESS_H_

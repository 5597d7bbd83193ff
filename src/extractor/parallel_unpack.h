// Unpacking an archive's entries with several workers at once (-j), so that
// the files come out as the one-thread run leaves them and the caller can
// tell each entry in directory order.
#ifndef PAREX_EXTRACTOR_PARALLEL_UNPACK_H_
#define PAREX_EXTRACTOR_PARALLEL_UNPACK_H_

#include <cstddef>
#include <string_view>

#include "library/entry_file.h"
#include "library/failure.h"
#include "library/unicode_names.h"
#include "platform/platform.h"

namespace parex {

/// Where one entry handed to the workers stands.
enum class EntryState {
  kWaiting,    ///< not started; after a failure, it never will be
  kRunning,    ///< a worker is writing it
  kDone,       ///< written, kept or failed: `outcome` and `why` tell
  kUntouched,  ///< never started: it lies after an entry that failed
};

/// One selected entry of a walk, in directory order.
struct ParallelEntry {
  ShownEntry entry;
  int waits_for;  ///< the latest earlier entry of the same file name, or -1
  EntryState state;
  EntryFile outcome;
  Failure why;
  FileIdentity left;  ///< on kWriteFailed: the file that holds what was written
};

/// Tells which earlier entry each of `names[0..count)` must wait for: the
/// latest one before it whose name is the same file (`same` decides), so
/// entries of one name are written in directory order and the last one
/// wins; -1 when none. Entries of different files may run at once.
void order_same_names(const std::string_view* names, std::size_t count,
                      bool (*same)(std::string_view, std::string_view), int* waits_for);

/// True if no comparison with other names tells which files `name` may be
/// under `folding`: where names fold, a tilde may make it another file's
/// short alias ("LONGNA~1.TXT"); where they fold by unknown rules, so may
/// any byte beyond ASCII (the case of other letters). Such an archive is
/// unpacked in order. Pure.
bool needs_order(std::string_view name, NameFolding folding);

/// What the caller does with each entry, on its own thread, in directory
/// order, as soon as the entry has ended (kDone), or once no worker is left
/// to start it (kWaiting, kUntouched).
using TellEntry = void (*)(const ParallelEntry& item, void* context);

/// Writes `entries[0..count)` from `archive` with up to `workers` threads,
/// which take them in directory order, each copying with a copy of
/// `archive`'s copier and a block of its own. An entry that waits for a
/// namesake starts only once every entry before it has ended, and not at
/// all if one of them failed; once one fails, no entry after the first
/// failing one starts, and each that had started is finished, so every
/// entry before the first failure is done. The calling thread calls
/// `tell` for each entry meanwhile. When no worker can be had (no memory,
/// no thread), the calling thread writes the entries itself, in order.
void unpack_in_parallel(const UnpackSource& archive, ParallelEntry* entries, std::size_t count,
                        const Unpacking& unpacking, unsigned workers, TellEntry tell,
                        void* context);

/// The number of workers that -j without a count asks for: the processors.
unsigned processor_count();

}  // namespace parex

#endif  // PAREX_EXTRACTOR_PARALLEL_UNPACK_H_

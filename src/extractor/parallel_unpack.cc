#include "extractor/parallel_unpack.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace parex {

namespace {

// What the workers and the calling thread share, under `lock`: the next
// entry to take, the first entry that failed (`count` while none has) and
// the workers still taking entries.
struct WorkQueue {
  ParallelEntry* entries;
  std::size_t count;
  const Unpacking* unpacking;
  std::mutex lock;
  std::condition_variable entry_ended;
  std::size_t next;
  std::size_t first_failure;
  unsigned workers_left;
};

bool failed(EntryFile outcome) { return !ended_in_full(outcome); }

bool has_ended(EntryState state) {
  return state == EntryState::kDone || state == EntryState::kUntouched;
}

// True if every entry before `at` has ended.
bool all_ended_before(const WorkQueue& queue, std::size_t at) {
  for (std::size_t k = 0; k < at; ++k) {
    if (!has_ended(queue.entries[k].state)) return false;
  }
  return true;
}

// Takes entries in directory order until none is left or a failure is
// known. An entry taken before the failure was known may still stand before
// the failing one: it runs, unless it lies after the first failure, so
// nothing before that one is left out. An entry with an earlier namesake
// waits until every entry before it has ended: it replaces its namesake's
// file, which a later failure of its own could not give back, so it starts
// only once no earlier entry can fail. The wait always ends: the entries
// waited for were taken earlier, by workers that wait only for entries
// earlier still.
void take_entries(WorkQueue* queue, const UnpackSource& archive) {
  std::unique_lock<std::mutex> held(queue->lock);
  while (queue->next < queue->count && queue->first_failure == queue->count) {
    const std::size_t at = queue->next++;
    ParallelEntry& item = queue->entries[at];
    if (item.waits_for >= 0) {
      queue->entry_ended.wait(held, [&] { return all_ended_before(*queue, at); });
    }
    if (at > queue->first_failure) {
      item.state = EntryState::kUntouched;
      queue->entry_ended.notify_all();
      continue;
    }
    item.state = EntryState::kRunning;
    held.unlock();
    Failure why{};
    FileIdentity left{};
    const EntryFile outcome = write_entry_file(archive, item.entry, *queue->unpacking, &why, &left);
    held.lock();
    item.outcome = outcome;
    item.why = why;
    item.left = left;
    item.state = EntryState::kDone;
    if (failed(outcome) && at < queue->first_failure) queue->first_failure = at;
    queue->entry_ended.notify_all();
  }
}

// One worker: the archive as it copies it, with a block of its own.
struct Worker {
  WorkQueue* queue;
  CopyBlock* block;
  Copier copier;
  UnpackSource source;
  Thread thread;
};

void run_worker(void* context) {
  Worker* worker = static_cast<Worker*>(context);
  WorkQueue* queue = worker->queue;
  take_entries(queue, worker->source);
  const std::lock_guard<std::mutex> held(queue->lock);
  --queue->workers_left;
  queue->entry_ended.notify_all();
}

// Outside the stack, so a small stack limit runs like any other; only the
// main thread unpacks in parallel, one archive at a time.
constinit Worker workers_of_archive[kMaxEntries]{};

// Starts up to `wanted` workers on `queue`; returns how many started.
unsigned start_workers(const UnpackSource& archive, WorkQueue* queue, unsigned wanted) {
  unsigned started = 0;
  std::unique_lock<std::mutex> held(queue->lock);
  for (; started < wanted; ++started) {
    Worker& worker = workers_of_archive[started];
    // One block per worker and archive, from the heap: a run of one thread
    // allocates none.
    worker.block = static_cast<CopyBlock*>(std::malloc(sizeof(CopyBlock)));
    if (worker.block == nullptr) break;
    worker.queue = queue;
    worker.copier = *archive.copier;
    worker.copier.block = worker.block;
    worker.source = {archive.file, archive.identity, &worker.copier};
    ++queue->workers_left;
    if (!start_thread(run_worker, &worker, &worker.thread)) {
      --queue->workers_left;
      std::free(worker.block);
      break;
    }
  }
  return started;
}

}  // namespace

void order_same_names(const std::string_view* names, std::size_t count,
                      bool (*same)(std::string_view, std::string_view), int* waits_for) {
  for (std::size_t at = 0; at < count; ++at) {
    waits_for[at] = -1;
    for (std::size_t earlier = at; earlier-- > 0;) {
      if (same(names[earlier], names[at])) {
        waits_for[at] = static_cast<int>(earlier);
        break;
      }
    }
  }
}

bool needs_order(std::string_view name, NameFolding folding) {
  if (folding == NameFolding::kExact) return false;
  for (const char c : name) {
    if (c == '~') return true;
    if (folding == NameFolding::kUnknown && static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

void unpack_in_parallel(const UnpackSource& archive, ParallelEntry* entries, std::size_t count,
                        const Unpacking& unpacking, unsigned workers, TellEntry tell,
                        void* context) {
  for (std::size_t at = 0; at < count; ++at) entries[at].state = EntryState::kWaiting;
  WorkQueue queue{entries, count, &unpacking, {}, {}, 0, count, 0};
  if (workers > count) workers = static_cast<unsigned>(count);
  const unsigned started = start_workers(archive, &queue, workers);
  if (started == 0) take_entries(&queue, archive);
  for (std::size_t at = 0; at < count; ++at) {
    {
      std::unique_lock<std::mutex> held(queue.lock);
      queue.entry_ended.wait(
          held, [&] { return has_ended(entries[at].state) || queue.workers_left == 0; });
    }
    tell(entries[at], context);
  }
  for (unsigned k = 0; k < started; ++k) {
    join_thread(workers_of_archive[k].thread);
    std::free(workers_of_archive[k].block);
  }
}

unsigned processor_count() {
  const unsigned found = std::thread::hardware_concurrency();
  return found == 0 ? 1 : found;
}

}  // namespace parex

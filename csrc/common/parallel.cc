#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace glowsift {
namespace {

// One call's work: ranges handed out by an atomic counter, and a count of
// ranges still open per row so the caller can follow the rows in order.
class RowJob {
 public:
  RowJob(int32_t rows, int32_t columns, int32_t chunk, const RowWork& work, const StopCheck& stopped)
      : work_(work),
        stopped_(stopped),
        columns_(columns),
        chunk_(chunk),
        rangesPerRow_(static_cast<int32_t>((int64_t{columns} + chunk - 1) / chunk)),
        ranges_(int64_t{rows} * rangesPerRow_),
        open_(new (std::nothrow) std::atomic<int32_t>[rows]) {
    if (open_)
      for (int32_t r = 0; r < rows; ++r) open_[r].store(rangesPerRow_, std::memory_order_relaxed);
  }

  bool ready() const { return open_ != nullptr; }

  // Takes and computes one range; false when none is left.
  bool runOne() {
    const int64_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= ranges_) return false;
    const auto row = static_cast<int32_t>(i / rangesPerRow_);
    const int32_t begin = static_cast<int32_t>(i % rangesPerRow_) * chunk_;
    if (!stopped_ || !stopped_())
      work_(row, begin, static_cast<int32_t>(std::min<int64_t>(int64_t{begin} + chunk_, columns_)));
    if (open_[row].fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      rowDone_.notify_all();
    }
    return true;
  }

  void drain() {
    while (runOne()) {
    }
  }

  bool rowDone(int32_t row) const { return open_[row].load(std::memory_order_acquire) == 0; }

  void waitForRow(int32_t row) {
    std::unique_lock<std::mutex> lock(mutex_);
    rowDone_.wait(lock, [&] { return rowDone(row); });
  }

 private:
  const RowWork& work_;
  const StopCheck& stopped_;
  const int32_t columns_, chunk_, rangesPerRow_;
  const int64_t ranges_;
  std::atomic<int64_t> next_{0};
  std::unique_ptr<std::atomic<int32_t>[]> open_;
  std::mutex mutex_;
  std::condition_variable rowDone_;
};

// Workers started on first need and parked between calls; the calling thread
// is the last of the threads. One job at a time: calls from several host
// threads take turns.
class Pool {
 public:
  // A thread the system refuses is one worker fewer: the calling thread
  // takes whatever the workers leave.
  explicit Pool(int workers) {
    try {
      for (int i = 0; i < workers; ++i) std::thread([this] { serve(); }).detach();
    } catch (const std::system_error&) {
    }
  }

  std::mutex& turn() { return turn_; }

  void start(RowJob& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    ++generation_;
    wake_.notify_all();
  }

  // Returns once every worker has left the job, so it may end.
  void finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = nullptr;
    idle_.wait(lock, [&] { return busy_ == 0; });
  }

 private:
  void serve() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen && job_ != nullptr; });
      seen = generation_;
      RowJob* job = job_;
      ++busy_;
      lock.unlock();
      job->drain();
      lock.lock();
      if (--busy_ == 0) idle_.notify_all();
    }
  }

  std::mutex turn_, mutex_;
  std::condition_variable wake_, idle_;
  RowJob* job_ = nullptr;
  uint64_t generation_ = 0;
  int busy_ = 0;
};

// The cores this process may run on: a container or `taskset` limits them
// below the machine's count, and threads beyond them only take turns.
int availableCores() {
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int readThreadCount() {
  if (const char* text = std::getenv("GLOWSIFT_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n >= 1) return static_cast<int>(std::min(n, 1024L));
  }
  return availableCores();
}

Pool& pool() {
  // Never destroyed: parked workers must not outlive their pool at exit.
  static Pool* const instance = new Pool(threadCount() - 1);
  return *instance;
}

void plainLoop(int32_t rows, int32_t columns, int32_t chunk, const RowWork& work, const RowStart& rowStart,
               const StopCheck& stopped) {
  // Rows without columns matter only for their start lines.
  if (columns <= 0 && !rowStart) return;
  for (int32_t row = 0; row < rows; ++row) {
    if (rowStart) rowStart(row);
    for (int64_t begin = 0; begin < columns; begin += chunk) {
      if (stopped && stopped()) continue;
      work(row, static_cast<int32_t>(begin), static_cast<int32_t>(std::min<int64_t>(begin + chunk, columns)));
    }
  }
}

}  // namespace

int threadCount() {
  static const int count = readThreadCount();
  return count;
}

namespace {

// forEachRow where `spread` says: the plain loop for CALLER, and for
// POOL_IF_IDLE too while another call has the pool.
void spreadRows(Spread spread, int32_t rows, int32_t columns, int32_t chunk, const RowWork& work,
                const RowStart& rowStart, const StopCheck& stopped) {
  chunk = std::max(chunk, 1);
  if (spread == Spread::CALLER || threadCount() == 1 || rows <= 0 || columns <= 0 || int64_t{rows} * columns < 2) {
    plainLoop(rows, columns, chunk, work, rowStart, stopped);
    return;
  }
  RowJob job(rows, columns, chunk, work, stopped);
  if (!job.ready()) {
    plainLoop(rows, columns, chunk, work, rowStart, stopped);
    return;
  }
  Pool& workers = pool();
  std::unique_lock<std::mutex> turn(workers.turn(), std::defer_lock);
  if (spread == Spread::POOL) {
    turn.lock();
  } else if (!turn.try_lock()) {
    plainLoop(rows, columns, chunk, work, rowStart, stopped);
    return;
  }
  // The calling thread works too, and between its ranges announces every
  // row whose predecessors are complete; once nothing is left to take it
  // waits for the rest in order.
  int32_t announced = 0;
  const auto announce = [&] {
    if (rowStart) rowStart(announced);
    ++announced;
  };
  announce();
  workers.start(job);
  while (job.runOne())
    while (announced < rows && job.rowDone(announced - 1)) announce();
  while (announced < rows) {
    job.waitForRow(announced - 1);
    announce();
  }
  job.waitForRow(rows - 1);
  workers.finish();
}

}  // namespace

void forEachRow(int32_t rows, int32_t columns, int32_t chunk, const RowWork& work, const RowStart& rowStart,
                const StopCheck& stopped) {
  spreadRows(Spread::POOL, rows, columns, chunk, work, rowStart, stopped);
}

void forEachRowSpread(Spread spread, int32_t rows, int32_t columns, int32_t chunk, const RowWork& work) {
  spreadRows(spread, rows, columns, chunk, work, nullptr, nullptr);
}

bool forEachRowOf(int32_t rows, int32_t columns, int32_t chunk, const RowWork& work, Reporter& reporter,
                  RowReports reports, Spread spread) {
  const RowStart rowStart = [&](int32_t row) { reporter.rowStarted(row, rows); };
  const StopCheck stopped = [&] { return reporter.stopRequested(); };
  const RowStart starts = reports == RowReports::EACH_ROW ? rowStart : nullptr;
  // Two billion empty rows announced one by one take seconds, for a
  // reporter that only keeps the last.
  if (starts && columns <= 0 && rows > 0 && !reporter.hearsEveryRow()) {
    reporter.rowStarted(rows - 1, rows);
    return !reporter.stopRequested();
  }
  spreadRows(spread, rows, columns, chunk, work, starts, stopped);
  return !reporter.stopRequested();
}

}  // namespace glowsift

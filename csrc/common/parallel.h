#pragma once
#include <cstdint>
#include <functional>

#include "common/report.h"

namespace glowsift {

// Threads the heavy loops use: GLOWSIFT_THREADS when it is a whole number of
// at least 1, else the number of cores this process may run on. 1 means the
// calling thread alone. Read once, on first need.
int threadCount();

// Computes columns [begin, end) of `row`.
using RowWork = std::function<void(int32_t row, int32_t begin, int32_t end)>;
// Runs on the calling thread when `row` is about to be worked on.
using RowStart = std::function<void(int32_t row)>;
// Asked before each range, from any thread: true skips the rest of the work.
using StopCheck = std::function<bool()>;

// Runs `work` over every row of a rows x columns output, in column ranges of
// at most `chunk` columns, and returns when all of it is done. With one
// thread this is the plain loop: rowStart(row), then the row's ranges left
// to right, row by row. With more, pooled workers take the ranges while the calling thread
// calls rowStart in row order: row 0 first, row r once every row before it
// is complete. Ranges of a row may run at once on different threads, so
// `work` must write its own texels only. The workers never touch the host.
// Once `stopped` says true, the ranges left are skipped (rows still start).
void forEachRow(int32_t rows, int32_t columns, int32_t chunk, const RowWork& work, const RowStart& rowStart = nullptr,
                const StopCheck& stopped = nullptr);

// Where a loop runs: over the pool, or on the calling thread alone, for
// work that is itself one of many small pieces run over the pool at once
// (a call to the pool costs the wake of its threads, far more than a small
// piece's work); or over the pool only when no other call has it (else on
// the calling thread), for a caller that must not wait on another's job,
// as the JavaScript thread must not.
enum class Spread : uint8_t { POOL, CALLER, POOL_IF_IDLE };
// forEachRow where `spread` says.
void forEachRowSpread(Spread spread, int32_t rows, int32_t columns, int32_t chunk, const RowWork& work);

// Where a light loop (tens of nanoseconds an element: a copy, a lookup, a
// blend) of `elements` runs: under 16384, the pool's wake costs more than
// the loop.
inline Spread spreadForLight(int64_t elements) { return elements < (int64_t{1} << 14) ? Spread::CALLER : Spread::POOL; }

// Where a loop of `operations` kernel evaluations (a few nanoseconds each,
// in lanes) runs: under 2^18, about a millisecond on one thread, the
// pool's wake costs more than it saves (a tiny mip's whole filter).
inline Spread spreadForKernel(int64_t operations) {
  return operations < (int64_t{1} << 18) ? Spread::CALLER : Spread::POOL;
}

// Which rows of an operation its reporter hears of.
enum class RowReports : uint8_t { NONE, EACH_ROW };

// forEachRow for an operation: its rows reported (EACH_ROW), and stopped
// when the reporter asks. False when it was stopped.
bool forEachRowOf(int32_t rows, int32_t columns, int32_t chunk, const RowWork& work, Reporter& reporter,
                  RowReports reports, Spread spread = Spread::POOL);

}  // namespace glowsift

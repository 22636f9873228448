#include "bake/encodings/float_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/parallel.h"

namespace glowsift::bake {
namespace {

// Floats a task copies: a few hundred kilobytes, so that a large map's copy
// runs on every core and a small one's on the calling thread alone.
constexpr int64_t FLOATS_PER_TASK = int64_t{1} << 16;

}  // namespace

NonFiniteValues copyFloats(const float* from, int64_t count, float* to, bool repair) {
  const auto tasks = static_cast<int32_t>((count + FLOATS_PER_TASK - 1) / FLOATS_PER_TASK);
  std::vector<NonFiniteValues> found(static_cast<size_t>(tasks));
  const auto copyTask = [&](int32_t task, int32_t, int32_t) {
    const int64_t begin = task * FLOATS_PER_TASK, end = std::min(count, begin + FLOATS_PER_TASK);
    std::memcpy(to + begin, from + begin, static_cast<size_t>(end - begin) * sizeof(float));
    NonFiniteValues& here = found[static_cast<size_t>(task)];
    for (int64_t k = begin; k < end; ++k) {
      if (std::isfinite(to[k])) continue;
      if (here.count++ == 0) here.first = k;
      if (repair) to[k] = 0.0f;
    }
  };
  // Called on the JavaScript thread, which must not wait for another bake's pass.
  const Spread spread = spreadForLight(count) == Spread::CALLER ? Spread::CALLER : Spread::POOL_IF_IDLE;
  forEachRowSpread(spread, tasks, 1, 1, copyTask);
  // Added in task order: the first is the earliest task's.
  NonFiniteValues all;
  for (const NonFiniteValues& here : found) {
    if (here.count > 0 && all.count == 0) all.first = here.first;
    all.count += here.count;
  }
  return all;
}

}  // namespace glowsift::bake

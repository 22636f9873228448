#pragma once
#include <cstdint>

#include "common/report.h"
#include "common/sh.h"

namespace glowsift {

inline constexpr int SH_COUNT = 9;

// The (l, m) of coefficient k, in the order of the coefficient buffer.
struct ShIndex {
  int32_t l, m;
};
inline constexpr ShIndex SH_ORDER[SH_COUNT] = {{0, 0},  {1, -1}, {1, 0}, {1, 1}, {2, -2},
                                               {2, -1}, {2, 0},  {2, 1}, {2, 2}};

// Basis function (l, m) at polar angle theta (from the lat-long +Y pole) and
// SH azimuth phi, in the frame x' = sin t cos p, y' = sin t sin p, z' = cos t.
// A pair outside the nine reports its message and gives 0.
double shBasis(int32_t l, int32_t m, double theta, double phi, Reporter& reporter);

}  // namespace glowsift

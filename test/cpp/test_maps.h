/*
 * Builds repeatable float maps from a seed and compares values bit by bit, so tests can demand
 * exact results.
 */
#pragma once
// Small maps and comparisons shared by the C++ tests.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/types.h"

namespace glowsift::testing {

// Deterministic pseudo-random texels in [lo, hi).
inline std::vector<float> randomMap(int width, int height, uint32_t seed, float lo = 0.0f, float hi = 4.0f) {
  std::vector<float> map(static_cast<size_t>(width) * height * 3);
  // Xorshift never leaves zero, so seed 0 becomes 1 and yields seed 1's map.
  uint32_t s = seed ? seed : 1;
  for (float& v : map) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    v = lo + static_cast<float>(s >> 8) / 16777216.0f * (hi - lo);
  }
  return map;
}

inline BufferSpan spanOf(std::vector<float>& v) { return {v.data(), static_cast<int32_t>(v.size() * sizeof(float))}; }

// Unlike ==, this tells 0 from -0 and accepts a NaN with the same bits.
inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool sameBits(Rgb a, Rgb b) { return sameBits(a.r, b.r) && sameBits(a.g, b.g) && sameBits(a.b, b.b); }
inline bool sameBits(Vec3 a, Vec3 b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z); }

}  // namespace glowsift::testing

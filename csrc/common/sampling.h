#pragma once
// The low-discrepancy sequence the samplers share.
#include <cstdint>

namespace glowsift {

// The radical inverse of i in base 2 (van der Corput): its 32 bits mirrored
// about the binary point, in [0, 1). Exact in a double, and exactly the
// float it rounds to in a float.
constexpr double radicalInverse(uint32_t i) {
  i = (i << 16) | (i >> 16);
  i = ((i & 0x55555555u) << 1) | ((i & 0xAAAAAAAAu) >> 1);
  i = ((i & 0x33333333u) << 2) | ((i & 0xCCCCCCCCu) >> 2);
  i = ((i & 0x0F0F0F0Fu) << 4) | ((i & 0xF0F0F0F0u) >> 4);
  i = ((i & 0x00FF00FFu) << 8) | ((i & 0xFF00FF00u) >> 8);
  return i * 0x1p-32;
}

}  // namespace glowsift

#include "common/small_floats.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace glowsift {
namespace {

// The magnitude of a finite float as an unsigned float of 5 exponent bits
// (bias 15) and `mantissa` bits, rounded to nearest, ties to even, with the
// subnormals; a result of exponent 31 is an overflow for the caller.
uint32_t smallFloat(float value, int mantissa) {
  const uint32_t bits = std::bit_cast<uint32_t>(value) & 0x7fffffff;
  const int exponent = static_cast<int>(bits >> 23);
  uint32_t fraction = bits & 0x7fffff;
  int e = exponent - 127 + 15;
  int drop = 23 - mantissa;
  if (e <= 0) {
    // A subnormal: the implicit bit shifted in, the exponent field 0.
    if (exponent == 0 || 1 - e > mantissa + 1) return 0;
    fraction |= 0x800000;
    drop += 1 - e;
    e = 0;
  }
  if (e >= 31) return 31u << mantissa;
  const uint32_t kept = fraction >> drop;
  const uint32_t rest = fraction & ((1u << drop) - 1);
  const uint32_t halfway = 1u << (drop - 1);
  // A carry out of the mantissa steps the exponent, as it should.
  return (static_cast<uint32_t>(e) << mantissa) + kept + ((rest > halfway || (rest == halfway && (kept & 1))) ? 1 : 0);
}

}  // namespace

uint16_t toHalf(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
  if (((bits >> 23) & 0xff) == 0xff) return static_cast<uint16_t>(sign | 0x7c00 | ((bits & 0x7fffff) ? 0x200 : 0));
  return static_cast<uint16_t>(sign | std::min<uint32_t>(smallFloat(value, 10), 0x7c00));
}

uint32_t toRgb9e5(float r, float g, float b) {
  constexpr int N = 9, BIAS = 15;
  const double c[3] = {std::clamp(static_cast<double>(r), 0.0, double{LARGEST_RGB9E5}),
                       std::clamp(static_cast<double>(g), 0.0, double{LARGEST_RGB9E5}),
                       std::clamp(static_cast<double>(b), 0.0, double{LARGEST_RGB9E5})};
  const double largest = std::max({c[0], c[1], c[2]});
  // floor(log2(largest)), from the exponent frexp gives (largest = m 2^e, m in [1/2, 1)).
  int e = 0;
  const int floorLog2 = largest > 0 ? (std::frexp(largest, &e), e - 1) : -BIAS - 1;
  int shared = std::max(-BIAS - 1, floorLog2) + 1 + BIAS;
  if (std::floor(largest / std::ldexp(1.0, shared - BIAS - N) + 0.5) == (1 << N)) ++shared;
  uint32_t word = static_cast<uint32_t>(shared) << 27;
  for (int k = 0; k < 3; ++k)
    word |= static_cast<uint32_t>(std::floor(c[k] / std::ldexp(1.0, shared - BIAS - N) + 0.5)) << (9 * k);
  return word;
}

uint32_t toR11g11b10(float r, float g, float b) {
  const auto channel = [](float v, int mantissa, float largest) {
    return std::min(smallFloat(std::clamp(v, 0.0f, largest), mantissa), smallFloat(largest, mantissa));
  };
  return channel(r, 6, LARGEST_UFLOAT11) | channel(g, 6, LARGEST_UFLOAT11) << 11 |
         channel(b, 5, LARGEST_UFLOAT10) << 22;
}

float saturatedFloat(double value) {
  return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

}  // namespace glowsift

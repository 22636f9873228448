/*
 * Turns float texels into little-endian half or float channels. packTexels splits the texels into
 * chunks, clamps each channel to the largest finite value of its type, converts halves through
 * toHalf and writes the bytes with store. Chunks share no output bytes and no counter, so they may
 * run in any order.
 */
#include "bake/texels.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/parallel.h"

namespace glowsift::bake {
namespace {

constexpr float LARGEST_HALF = 65504.0f;
constexpr int64_t CHUNK = 1 << 12;

// Shifting the bytes out puts the low one first whatever the host's byte order, and `at` needs no
// alignment.
void store(uint8_t* at, uint16_t bits) {
  at[0] = static_cast<uint8_t>(bits);
  at[1] = static_cast<uint8_t>(bits >> 8);
}

void store(uint8_t* at, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(bits >> (8 * k));
}

}  // namespace

uint16_t toHalf(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t sign = (bits >> 16) & 0x8000;
  const int exponent = static_cast<int>((bits >> 23) & 0xff);
  uint32_t mantissa = bits & 0x7fffff;
  // Infinity keeps a zero mantissa; a NaN keeps its sign, its payload reduced to the quiet bit.
  if (exponent == 0xff) return static_cast<uint16_t>(sign | 0x7c00 | (mantissa ? 0x200 : 0));
  const int e = exponent - 127 + 15;
  if (e >= 31) return static_cast<uint16_t>(sign | 0x7c00);
  // Rounds `kept` (the bits above `shift`) to nearest, ties to even; a carry
  // out of the mantissa steps the exponent, as it should.
  const auto rounded = [](uint32_t full, int shift, uint32_t kept) {
    const uint32_t rest = full & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    return kept + ((rest > halfway || (rest == halfway && (kept & 1))) ? 1 : 0);
  };
  if (e <= 0) {
    // Magnitudes below 2^-25, half the smallest subnormal, round to a signed zero; this also caps
    // the shift at 24.
    if (e < -10) return static_cast<uint16_t>(sign);
    mantissa |= 0x800000;
    // With the implicit one restored, 2^-15 has e = 0 and 0x800000 >> 14 gives 512 steps of 2^-24.
    const int shift = 14 - e;
    return static_cast<uint16_t>(sign | rounded(mantissa, shift, mantissa >> shift));
  }
  // 65520 is a tie on the odd 0x7bff, so it carries to 0x7c00, infinity.
  return static_cast<uint16_t>(sign | rounded(mantissa, 13, (static_cast<uint32_t>(e) << 10) | (mantissa >> 13)));
}

// Chunks of texels in parallel, each counting its own saturated values.
int64_t packTexels(const float* texels, int64_t count, int from, int channels, ChannelType type, uint8_t* out,
                   Spread spread) {
  const int bytes = type == ChannelType::HALF ? 2 : 4;
  const float largest = type == ChannelType::HALF ? LARGEST_HALF : FLT_MAX;
  // Rounded up: 4097 texels make two chunks, none make zero.
  const int32_t chunks = static_cast<int32_t>((count + CHUNK - 1) / CHUNK);
  std::vector<int64_t> saturated(chunks, 0);
  forEachRowSpread(spread, chunks, 1, 1, [&](int32_t chunk, int32_t, int32_t) {
    const int64_t end = std::min(count, (chunk + 1) * CHUNK);
    for (int64_t t = chunk * CHUNK; t < end; ++t) {
      for (int c = 0; c < channels; ++c) {
        float v = c < from ? texels[t * from + c] : 1.0f;
        // A NaN compares false and passes uncounted; an infinity is clamped and counted.
        if (std::fabs(v) > largest) {
          v = std::copysign(largest, v);
          ++saturated[chunk];
        }
        uint8_t* at = out + (t * channels + c) * bytes;
        if (type == ChannelType::HALF)
          store(at, toHalf(v));
        else
          store(at, v);
      }
    }
  });
  int64_t total = 0;
  for (int64_t n : saturated) total += n;
  return total;
}

}  // namespace glowsift::bake

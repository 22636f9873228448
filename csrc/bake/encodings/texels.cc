/*
 * Converts float texels to texture bytes in fixed-size chunks that can run in parallel. Each value
 * passes through a counting clamp to its format's range, then a bit conversion, then a store that
 * fixes the byte order. Chunks write separate stretches of the output and keep separate counts,
 * which are summed once all are done, so the total doesn't depend on scheduling.
 */
#include "bake/encodings/texels.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <vector>

#include "common/small_floats.h"

namespace glowsift::bake {
namespace {

// Texels a task converts: 5000 texels make two chunks, 0 to 4095 and 4096 to 4999.
constexpr int64_t CHUNK = 1 << 12;

// Shifts put the low byte first whatever the host's byte order, and `at` needs no alignment.
void store16(uint8_t* at, uint16_t bits) {
  at[0] = static_cast<uint8_t>(bits);
  at[1] = static_cast<uint8_t>(bits >> 8);
}

void store32(uint8_t* at, uint32_t bits) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(bits >> (8 * k));
}

// `v` within [low, high], counting in `clamped` when it was not.
float clampCounted(float v, float low, float high, int64_t& clamped) {
  // Infinities are clamped and counted like other values out of range. NaN fails both comparisons,
  // so it goes on to the conversion unchanged and uncounted.
  if (v > high) return ++clamped, high;
  if (v < low) return ++clamped, low;
  return v;
}

}  // namespace

int texelBytes(ChannelType type, int channels) {
  switch (type) {
    case ChannelType::HALF:
      return 2 * channels;
    case ChannelType::FLOAT:
      return 4 * channels;
    // The packed types take 4 bytes whatever `channels` says.
    default:
      return 4;
  }
}

// Chunks in parallel, each counting its own clamped values.
int64_t packTexels(const float* texels, int64_t count, int from, int channels, ChannelType type, uint8_t* out,
                   Spread spread) {
  const int bytes = texelBytes(type, channels);
  const int32_t chunks = static_cast<int32_t>((count + CHUNK - 1) / CHUNK);
  std::vector<int64_t> clamped(chunks, 0);
  forEachRowSpread(spread, chunks, 1, 1, [&](int32_t chunk, int32_t, int32_t) {
    // The chunk's own counter, so tasks need no lock or atomic.
    int64_t& n = clamped[chunk];
    const int64_t end = std::min(count, (chunk + 1) * CHUNK);
    for (int64_t t = chunk * CHUNK; t < end; ++t) {
      const float* v = texels + t * from;
      uint8_t* at = out + t * bytes;
      // Channels past the source's are read as 1 without touching memory beyond the texel: three
      // floats into four HALF channels give an alpha of 1.
      const auto channel = [&](int c) { return c < from ? v[c] : 1.0f; };
      switch (type) {
        case ChannelType::HALF:
          for (int c = 0; c < channels; ++c)
            store16(at + 2 * c, toHalf(clampCounted(channel(c), -LARGEST_HALF, LARGEST_HALF, n)));
          break;
        case ChannelType::FLOAT:
          for (int c = 0; c < channels; ++c)
            store32(at + 4 * c, std::bit_cast<uint32_t>(clampCounted(channel(c), -FLT_MAX, FLT_MAX, n)));
          break;
        case ChannelType::E5B9G9R9:
          store32(at, toRgb9e5(clampCounted(channel(0), 0.0f, LARGEST_RGB9E5, n),
                               clampCounted(channel(1), 0.0f, LARGEST_RGB9E5, n),
                               clampCounted(channel(2), 0.0f, LARGEST_RGB9E5, n)));
          break;
        case ChannelType::B10G11R11:
          // Blue has its own limit because its 10-bit float has a smaller largest value than the
          // 11-bit red and green.
          store32(at, toR11g11b10(clampCounted(channel(0), 0.0f, LARGEST_UFLOAT11, n),
                                  clampCounted(channel(1), 0.0f, LARGEST_UFLOAT11, n),
                                  clampCounted(channel(2), 0.0f, LARGEST_UFLOAT10, n)));
          break;
      }
    }
  });
  int64_t total = 0;
  for (int64_t n : clamped) total += n;
  return total;
}

}  // namespace glowsift::bake

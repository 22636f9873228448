#pragma once
// Float texels as the bytes a GPU texture holds: half or float channels,
// little-endian, a fourth channel the source lacks set to 1.
#include <cstdint>

#include "common/parallel.h"

namespace glowsift::bake {

enum class ChannelType : uint8_t { HALF, FLOAT };

// The nearest half float (round to nearest, ties to even) as its 16 bits.
uint16_t toHalf(float value);

// `count` texels of `from` floats each into `channels` channels of `type`
// at `out`. Values the type cannot hold (beyond 65504 in a half, infinite in
// a float) are stored as its largest finite value with their sign; returns
// how many were.
// Chunks over the pool or on the calling thread (`spread`).
int64_t packTexels(const float* texels, int64_t count, int from, int channels, ChannelType type, uint8_t* out,
                   Spread spread = Spread::POOL);

}  // namespace glowsift::bake

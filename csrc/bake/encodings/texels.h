#pragma once
// Float texels as the bytes a GPU texture holds, little-endian: half or
// float channels (a fourth channel the source lacks set to 1), or RGB packed
// into 32 bits, as E5B9G9R9 (a shared exponent) or B10G11R11 (unsigned
// floats of 11, 11 and 10 bits).
#include <cstdint>

#include "common/parallel.h"

namespace glowsift::bake {

enum class ChannelType : uint8_t { HALF, FLOAT, E5B9G9R9, B10G11R11 };

// The bytes a texel of `type` takes with `channels` channels.
int texelBytes(ChannelType type, int channels);

// `count` texels of `from` floats each into texels of `type` at `out`, with
// `channels` channels for HALF and FLOAT (the packed types hold RGB). Values
// the type cannot hold (beyond its largest finite value, and below 0 in the
// packed types, which have no sign) are stored clamped to it; returns how
// many were. Chunks over the pool or on the calling thread (`spread`).
int64_t packTexels(const float* texels, int64_t count, int from, int channels, ChannelType type, uint8_t* out,
                   Spread spread = Spread::POOL);

}  // namespace glowsift::bake

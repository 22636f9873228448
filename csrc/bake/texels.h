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

// The nearest half float (round to nearest, ties to even) as its 16 bits.
uint16_t toHalf(float value);

// RGB as E5B9G9R9_UFLOAT: the shared exponent of the largest channel, each
// mantissa rounded to nearest (EXT_texture_shared_exponent), values clamped
// to [0, 65408].
uint32_t toRgb9e5(float r, float g, float b);

// RGB as B10G11R11_UFLOAT: each channel the nearest unsigned float of 6
// (red, green) or 5 (blue) mantissa bits and 5 exponent bits, ties to even,
// clamped to [0, 65024] (red, green) or [0, 64512] (blue).
uint32_t toR11g11b10(float r, float g, float b);

// `count` texels of `from` floats each into texels of `type` at `out`, with
// `channels` channels for HALF and FLOAT (the packed types hold RGB). Values
// the type cannot hold (beyond its largest finite value, and below 0 in the
// packed types, which have no sign) are stored clamped to it; returns how
// many were. Chunks over the pool or on the calling thread (`spread`).
int64_t packTexels(const float* texels, int64_t count, int from, int channels, ChannelType type, uint8_t* out,
                   Spread spread = Spread::POOL);

}  // namespace glowsift::bake

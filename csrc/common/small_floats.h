#pragma once
// The small floats the bake's files hold, each rounding named once: half
// floats, E5B9G9R9 (a shared exponent) and B10G11R11 (unsigned floats of
// 11, 11 and 10 bits), and a double sum kept as a float.
#include <cstdint>

namespace glowsift {

// The largest finite value of each: (2 - 2^-10) 2^15; (2^9 - 1) / 2^9 * 2^16;
// (2 - 2^-6) 2^15; (2 - 2^-5) 2^15.
inline constexpr float LARGEST_HALF = 65504.0f;
inline constexpr float LARGEST_RGB9E5 = 65408.0f;
inline constexpr float LARGEST_UFLOAT11 = 65024.0f;
inline constexpr float LARGEST_UFLOAT10 = 64512.0f;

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

// A sum kept in double as a float: beyond the float range, the largest
// float with its sign, never an infinity a finite map cannot hold.
float saturatedFloat(double value);

}  // namespace glowsift

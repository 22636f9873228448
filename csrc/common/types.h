#pragma once
#include <cstdint>

namespace glowsift {

// One texel of a map: three 32-bit floats, 12 bytes, red first.
struct Rgb {
  float r, g, b;
};

// A direction or a point.
struct Vec3 {
  float x, y, z;
};

// A caller's whole ArrayBuffer, borrowed for one call. The length saturates
// at INT32_MAX so that a buffer of 2 GiB or more never looks small.
struct BufferSpan {
  void* data = nullptr;
  int32_t length = 0;

  float* floats() const { return static_cast<float*>(data); }
};

// The float pi and 2pi every angle is built from (2pi is exactly twice pi).
inline constexpr float PI = 3.1415927f;
inline constexpr float TWO_PI = 6.2831855f;
// The same two floats widened, for the sums kept in doubles.
inline constexpr double PI_D = 3.1415927410125732;
inline constexpr double TWO_PI_D = 6.2831854820251465;

inline constexpr int32_t BYTES_PER_TEXEL = 12;

}  // namespace glowsift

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
inline constexpr double PI_WIDENED = 3.1415927410125732;
inline constexpr double TWO_PI_WIDENED = 6.2831854820251465;

// Pi to double precision and the fractions of it the bake's own kernels use
// (the exports keep the float pi above: it is part of their arithmetic).
inline constexpr double PI_DOUBLE = 3.14159265358979323846;
inline constexpr double HALF_PI_DOUBLE = PI_DOUBLE / 2;
inline constexpr double DEGREE = PI_DOUBLE / 180;

inline constexpr int32_t BYTES_PER_TEXEL = 12;

}  // namespace glowsift

#pragma once
// The lat-long mapping every map of the bake shares, +Y up: point (x, y) of
// a width x height grid (texel centres at half-integers) looks along
// (sin t cos p, cos t, sin t sin p), t = pi y / height, p = 2 pi (x / width - 0.5).
#include <cmath>
#include <cstdint>

#include "common/types.h"

namespace glowsift {

inline double latLongPolar(double y, int32_t height) { return PI_DOUBLE * y / height; }
inline double latLongAzimuth(double x, int32_t width) { return 2.0 * PI_DOUBLE * (x / width - 0.5); }

// The unit direction at polar angle `theta` and azimuth `phi`.
inline Vec3 latLongDirection(double theta, double phi) {
  return {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
          static_cast<float>(std::sin(theta) * std::sin(phi))};
}

// The direction through point (x, y) of the grid.
inline Vec3 panoramaDirection(double x, double y, int32_t width, int32_t height) {
  return latLongDirection(latLongPolar(y, height), latLongAzimuth(x, width));
}

// The solid angle of any texel of row y.
inline double panoramaTexelSolidAngle(int32_t y, int32_t width, int32_t height) {
  return 2.0 * PI_DOUBLE / width * (std::cos(latLongPolar(y, height)) - std::cos(latLongPolar(y + 1, height)));
}

}  // namespace glowsift

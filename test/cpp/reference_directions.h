#pragma once
// Directions in double, from the convention's definition (+Y up), for the
// brute-force references of the C++ tests and the accuracy probe.
#include <cmath>

#include "common/types.h"

namespace glowsift::testing {

struct Dir {
  double x, y, z;
};
inline double dot(Dir a, Dir b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Elevation above the horizon and azimuth from +X toward +Z, in degrees.
inline Dir fromAngles(double elevation, double azimuth) {
  const double e = elevation * DEGREE, a = azimuth * DEGREE;
  return {std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a)};
}

}  // namespace glowsift::testing

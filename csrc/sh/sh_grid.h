#pragma once
#include <cstdint>
#include <memory>

namespace glowsift {

// The angle terms of a map's columns that every row repeats, made once per
// call: those of the SH azimuth phi' = ((k / w) - 0.5) * -2 * pi in double
// for the projection, and those of the lat-long azimuth
// phi = ((j / w) - 0.5) * 2 * pi in float for the rebuild.
struct ShGrid {
  std::unique_ptr<double[]> shCos, shSin;
  std::unique_ptr<float[]> cos, sin;
};

// False when the tables cannot be allocated.
bool buildShGrid(int32_t width, ShGrid& grid);

}  // namespace glowsift

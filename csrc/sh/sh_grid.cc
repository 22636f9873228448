/*
 * Tabulates the cosine and sine of each map column's azimuth, in double for the projection and in
 * float for the rebuild, so neither repeats them for every row.
 */
#include "sh/sh_grid.h"

#include <cmath>

#include "common/allocate.h"
#include "common/types.h"

namespace glowsift {

bool buildShGrid(int32_t width, ShGrid& grid) {
  const size_t columns = width > 0 ? static_cast<size_t>(width) : 0;
  grid.shCos = allocate<double>(columns);
  grid.shSin = allocate<double>(columns);
  grid.cos = allocate<float>(columns);
  grid.sin = allocate<float>(columns);
  if (!grid.shCos || !grid.shSin || !grid.cos || !grid.sin) return false;
  for (int32_t k = 0; k < width; ++k) {
    // The two azimuths run in opposite directions: at width 4, column 1 gets shPhi = pi / 2 here
    // and phi = -pi / 2 below.
    const double shPhi = ((static_cast<double>(k) / static_cast<double>(width)) - 0.5) * -2.0 * PI_WIDENED;
    grid.shCos[k] = std::cos(shPhi);
    grid.shSin[k] = std::sin(shPhi);
    const float phi = ((static_cast<float>(k) / static_cast<float>(width) - 0.5f) * 2.0f) * PI;
    grid.cos[k] = std::cos(phi);
    grid.sin[k] = std::sin(phi);
  }
  return true;
}

}  // namespace glowsift

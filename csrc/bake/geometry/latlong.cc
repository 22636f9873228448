/*
 * Resamples a cube level into a lat-long map: the faces are bordered once, then rows are filled by
 * bilinear lookups at texel centres, and a false from the row loop becomes a cancelled status.
 */
#include "bake/geometry/latlong.h"

#include <cmath>

#include "bake/geometry/cube.h"
#include "common/latlong.h"
#include "common/parallel.h"

namespace glowsift::bake {

Status latLongFromCube(const Rgb* faces, int32_t size, int32_t width, int32_t height, Rgb* map, Reporter& reporter) {
  const BorderedCube cube(faces, size);
  const auto sampleRow = [&](int32_t y, int32_t begin, int32_t end) {
    // One polar angle serves the whole row, so only the azimuth is worked out per texel.
    const double theta = latLongPolar(y + 0.5, height);
    for (int32_t x = begin; x < end; ++x)
      map[static_cast<int64_t>(y) * width + x] = cube.bilinear(latLongDirection(theta, latLongAzimuth(x + 0.5, width)));
  };
  const Spread spread = spreadForLight(static_cast<int64_t>(width) * height);
  return forEachRowOf(height, width, width, sampleRow, reporter, RowReports::NONE, spread) ? Status::done()
                                                                                           : Status::cancelled();
}

}  // namespace glowsift::bake

/*
 * Resamples a cube level into a lat-long map, row by row across threads, with a bilinear cube
 * lookup for each texel.
 */
#include "bake/latlong.h"

#include <cmath>

#include "bake/cube.h"
#include "common/parallel.h"

namespace glowsift::bake {

Status latLongFromCube(const Rgb* faces, int32_t size, int32_t width, int32_t height, Rgb* map, Reporter& reporter) {
  // Built once, then shared by all rows.
  const BorderedCube cube(faces, size);
  const auto sampleRow = [&](int32_t y, int32_t begin, int32_t end) {
    const double theta = PI_DOUBLE * (y + 0.5) / height;
    for (int32_t x = begin; x < end; ++x) {
      // With a width of 4, x = 0 gives 2 pi (0.125 - 0.5) = -0.75 pi.
      const double phi = 2.0 * PI_DOUBLE * ((x + 0.5) / width - 0.5);
      const Vec3 d{static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                   static_cast<float>(std::sin(theta) * std::sin(phi))};
      map[static_cast<int64_t>(y) * width + x] = cube.bilinear(d);
    }
  };
  const Spread spread = spreadForLight(static_cast<int64_t>(width) * height);
  // When cancelled, the map may be only partly written.
  return forEachRowOf(height, width, width, sampleRow, reporter, RowReports::NONE, spread) ? Status::done()
                                                                                           : Status::cancelled();
}

}  // namespace glowsift::bake

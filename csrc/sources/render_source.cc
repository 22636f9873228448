/*
 * Fills a lat-long map by querying a radiance source once per texel, asking for the kind of query
 * before the rows start so that one map does not mix the two.
 */
#include "sources/render_source.h"

#include <cmath>

#include "common/parallel.h"

namespace glowsift {

void renderSource(Rgb* target, int32_t width, int32_t height, const RadianceSource& source) {
  const float invW = 1.0f / static_cast<float>(width);
  const float invH = 1.0f / static_cast<float>(height);
  const bool byAngles = source.byAngles();
  forEachRow(height, width, width, [&](int32_t y, int32_t begin, int32_t end) {
    const float theta = (static_cast<float>(y) * invH) * PI;
    for (int32_t x = begin; x < end; ++x) {
      // Width 4 gives t = -0.5, -0.25, 0 and 0.25; +0.5, the same meridian as -0.5, is left out.
      const float t = static_cast<float>(x) * invW - 0.5f;
      Rgb radiance;
      if (byAngles) {
        radiance = source.sampleAngles(theta, t * TWO_PI);
      } else {
        const float phi = (t * 2.0f) * PI;
        radiance =
            source.sampleDirection(std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta));
      }
      target[int64_t{y} * width + x] = radiance;
    }
  });
}

}  // namespace glowsift

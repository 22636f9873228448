#include "sh/sh_project.h"

#include <cmath>

namespace glowsift {

Rgb projectSH(const LatLongImage& image, int32_t l, int32_t m) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  double sumR = 0.0, sumG = 0.0, sumB = 0.0, weight = 0.0;
  // Rows without columns add nothing; skipping them leaves the sums exact.
  const int32_t rows = w > 0 ? h : 0;
  for (int32_t i = 0; i < rows; ++i) {
    const double theta = (static_cast<float>(i) * PI) / static_cast<float>(h);
    const double s = std::sin(theta);
    for (int32_t k = 0; k < w; ++k) {
      weight += s;
      // The SH azimuth runs against the lat-long one: column 0 is +pi.
      const double phi = ((static_cast<double>(k) / static_cast<double>(w)) - 0.5) * -2.0 * PI_D;
      const double t = shBasis(l, m, theta, phi) * s;
      const Rgb& c = image.texel(k, i);
      sumR += static_cast<double>(c.r) * t;
      sumG += static_cast<double>(c.g) * t;
      sumB += static_cast<double>(c.b) * t;
    }
  }
  return {static_cast<float>(((sumR * 4.0) * PI_D) / weight), static_cast<float>(((sumG * 4.0) * PI_D) / weight),
          static_cast<float>(((sumB * 4.0) * PI_D) / weight)};
}

void computeSH9(const LatLongImage& image, float coefficients[3 * SH_COUNT]) {
  for (int k = 0; k < SH_COUNT; ++k) {
    const Rgb c = projectSH(image, SH_ORDER[k].l, SH_ORDER[k].m);
    coefficients[3 * k] = c.r;
    coefficients[3 * k + 1] = c.g;
    coefficients[3 * k + 2] = c.b;
  }
}

}  // namespace glowsift

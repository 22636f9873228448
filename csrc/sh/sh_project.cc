#include "sh/sh_project.h"

#include <cmath>

namespace glowsift {
namespace {

// The nine basis values at (X, Y, Z) = (x', y', z'), as shBasis gives them.
void basisValues(double x, double y, double z, double basis[SH_COUNT]) {
  basis[0] = SH_C0;
  basis[1] = x * SH_C1;
  basis[2] = z * SH_C1;
  basis[3] = y * SH_C1;
  basis[4] = (x * SH_C2) * y;
  basis[5] = (y * SH_C2) * z;
  basis[6] = ((z * 3.0) * z - 1.0) * SH_C20;
  basis[7] = (x * SH_C2) * z;
  basis[8] = (x * x - y * y) * SH_C22;
}

}  // namespace

void computeSH9(const LatLongImage& image, const ShGrid& grid, float coefficients[3 * SH_COUNT]) {
  const int32_t w = image.width;
  double sums[3 * SH_COUNT] = {};
  double weight = 0.0;
  // Rows without columns add nothing; skipping them leaves the sums exact.
  const int32_t rows = w > 0 ? image.height : 0;
  for (int32_t i = 0; i < rows; ++i) {
    const double theta = (static_cast<float>(i) * PI) / static_cast<float>(image.height);
    const double s = std::sin(theta);
    const double z = std::cos(theta);
    for (int32_t k = 0; k < w; ++k) {
      weight += s;
      double basis[SH_COUNT];
      basisValues(grid.shCos[k] * s, grid.shSin[k] * s, z, basis);
      const Rgb& c = image.texel(k, i);
      for (int b = 0; b < SH_COUNT; ++b) {
        const double t = basis[b] * s;
        sums[3 * b] += static_cast<double>(c.r) * t;
        sums[3 * b + 1] += static_cast<double>(c.g) * t;
        sums[3 * b + 2] += static_cast<double>(c.b) * t;
      }
    }
  }
  for (int i = 0; i < 3 * SH_COUNT; ++i) coefficients[i] = static_cast<float>(((sums[i] * 4.0) * PI_WIDENED) / weight);
}

}  // namespace glowsift

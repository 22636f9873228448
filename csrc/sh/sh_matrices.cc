/*
 * Packs nine SH coefficients per colour channel into a 4 x 4 matrix, then evaluates those matrices
 * at each texel's direction to rebuild a map.
 */
#include "sh/sh_matrices.h"

#include <cmath>

#include "common/parallel.h"

namespace glowsift {
namespace {

// Value of the form n^T M n for n = (a, b, c, 1), row sums first.
float quadraticForm(const float* m, float a, float b, float c) {
  float row[4];
  for (int r = 0; r < 4; ++r) row[r] = ((a * m[4 * r] + b * m[4 * r + 1]) + c * m[4 * r + 2]) + m[4 * r + 3];
  return ((a * row[0] + b * row[1]) + c * row[2]) + row[3];
}

float clampBelow(float v) { return v < 0.0f ? 0.0f : v; }

}  // namespace

void shToMatrices(const float coefficients[3 * SH_COUNT], float matrices[SH_MATRIX_FLOATS]) {
  for (int channel = 0; channel < 3; ++channel) {
    // Coefficients are interleaved by channel: green of coefficient 4 is at index 13.
    auto sh = [&](int k) { return static_cast<double>(coefficients[3 * k + channel]); };
    float* m = matrices + 16 * channel;
    for (int e = 0; e < 16; ++e) m[e] = 0.0f;
    // On a unit vector 3z^2 - 1 equals 2z^2 - x^2 - y^2, so coefficient 6 adds -SH_C20 to the x
    // and y diagonal entries and twice SH_C20 to z. The match fails for other lengths.
    m[0] = static_cast<float>(SH_C22 * sh(8) - SH_C20 * sh(6));
    // Each cross term sits in one entry with its full factor; filling the mirrored entry as well
    // would count it twice.
    m[4] = static_cast<float>(SH_C2 * sh(4));
    m[5] = static_cast<float>(-SH_C22 * sh(8) - SH_C20 * sh(6));
    m[8] = static_cast<float>(SH_C2 * sh(7));
    m[9] = static_cast<float>(SH_C2 * sh(5));
    m[10] = static_cast<float>(SH_C20 * static_cast<double>(2.0f * coefficients[3 * 6 + channel]));
    m[12] = static_cast<float>(SH_C1 * sh(1));
    m[13] = static_cast<float>(SH_C1 * sh(3));
    m[14] = static_cast<float>(SH_C1 * sh(2));
    m[15] = static_cast<float>(SH_C0 * sh(0));
  }
}

void reconstructFromMatrices(Rgb* map, int32_t width, int32_t height, const ShGrid& grid,
                             const float matrices[SH_MATRIX_FLOATS]) {
  // A texel depends only on its row, its column and read-only tables, so rows can be computed in
  // any order.
  forEachRow(height, width, width, [&](int32_t i, int32_t begin, int32_t end) {
    // Row 0 lies on the pole and the last row stops short of pi: four rows give 0, 45, 90 and 135
    // degrees.
    const float theta = (static_cast<float>(i) / static_cast<float>(height)) * PI;
    const float sinTheta = std::sin(theta);
    const float c = std::cos(theta);
    for (int32_t j = begin; j < end; ++j) {
      // (a, b, c) is (x', y', z'): the SH frame's azimuth is -phi.
      const float a = grid.cos[j] * sinTheta;
      const float b = -(grid.sin[j] * sinTheta);
      map[int64_t{i} * width + j] = {clampBelow(quadraticForm(matrices, a, b, c)),
                                     clampBelow(quadraticForm(matrices + 16, a, b, c)),
                                     clampBelow(quadraticForm(matrices + 32, a, b, c))};
    }
  });
}

}  // namespace glowsift

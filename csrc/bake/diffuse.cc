#include "bake/diffuse.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "bake/cube.h"
#include "common/parallel.h"
#include "common/sh.h"

namespace glowsift::bake {

float saturatedFloat(double value) {
  return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

namespace {

// Every texel of a cube: its unit centre direction and exact solid angle.
struct CubeTexel {
  Vec3 d;
  double solidAngle;
};
std::vector<CubeTexel> cubeTexels(int32_t size) {
  std::vector<CubeTexel> texels;
  texels.reserve(static_cast<size_t>(FACES) * size * size);
  const TexelSolidAngles solidAngles(size);
  for (int f = 0; f < FACES; ++f)
    for (int32_t i = 0; i < size; ++i)
      for (int32_t j = 0; j < size; ++j)
        texels.push_back(
            {normalized(faceDirection(f, texelCentre(j, size), texelCentre(i, size))), solidAngles.at(i, j)});
  return texels;
}

}  // namespace

// c_k = integral L(w) Y_k(w) dw, as a sum over the texels with their exact
// solid angles (which add up to 4 pi), in doubles, in texel order: the same
// sum whatever the thread count.
void projectSH9(const Rgb* faces, int32_t size, float coefficients[27]) {
  double sums[27] = {};
  const std::vector<CubeTexel> texels = cubeTexels(size);
  for (size_t k = 0; k < texels.size(); ++k) {
    double y[9];
    shBasis9(texels[k].d.x, texels[k].d.y, texels[k].d.z, y);
    const Rgb& v = faces[k];
    for (int b = 0; b < 9; ++b) {
      const double w = y[b] * texels[k].solidAngle;
      sums[3 * b] += v.r * w, sums[3 * b + 1] += v.g * w, sums[3 * b + 2] += v.b * w;
    }
  }
  for (int k = 0; k < 27; ++k) coefficients[k] = saturatedFloat(sums[k]);
}

// E(n) = integral L(w) max(0, n.w) dw; in SH the clamped cosine is zonal,
// with band factors A_l = pi, 2pi/3, pi/4 (Ramamoorthi and Hanrahan), so
// E/pi has the coefficients c_k A_l / pi.
void irradianceSH9(const float radiance[27], float irradiance[27]) {
  constexpr float BAND[9] = {1.0f, 2.0f / 3, 2.0f / 3, 2.0f / 3, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
  for (int k = 0; k < 27; ++k) irradiance[k] = radiance[k] * BAND[k / 3];
}

// E(n) / pi = (1 / pi) integral L(w) max(0, n.w) dw, as the brute-force sum
// over the source texels with their solid angles, with no band limit (so no
// ringing). The sum is divided by the same sum for L = 1 instead of pi: the
// quadrature's own integral of the cosine, which differs from pi by the
// texels' discretisation, so a constant map gives exactly its constant.
Status irradianceCube(const Rgb* source, int32_t sourceSize, int32_t size, Rgb* faces, Reporter& reporter) {
  const std::vector<CubeTexel> texels = cubeTexels(sourceSize);
  const auto convolveRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    for (int32_t j = begin; j < end; ++j) {
      const Vec3 n = normalized(faceDirection(face, texelCentre(j, size), texelCentre(i, size)));
      double r = 0, g = 0, b = 0, cosine = 0;
      for (size_t k = 0; k < texels.size(); ++k) {
        const double c = n.x * texels[k].d.x + n.y * texels[k].d.y + n.z * texels[k].d.z;
        if (c <= 0.0) continue;
        const double w = c * texels[k].solidAngle;
        r += source[k].r * w, g += source[k].g * w, b += source[k].b * w, cosine += w;
      }
      faces[static_cast<int64_t>(row) * size + j] = {static_cast<float>(r / cosine), static_cast<float>(g / cosine),
                                                     static_cast<float>(b / cosine)};
    }
  };
  return forEachRowOf(FACES * size, size, size, convolveRow, reporter, RowReports::NONE) ? Status::done()
                                                                                         : Status::cancelled();
}

}  // namespace glowsift::bake

#include "bake/kernels/diffuse.h"

#include <algorithm>
#include <vector>

#include "bake/geometry/cube.h"
#include "bake/geometry/cube_cells.h"
#include "common/parallel.h"
#include "common/sh.h"
#include "common/small_floats.h"

namespace glowsift::bake {

namespace {

// Every texel of a cube: its unit centre direction and exact solid angle.
struct CubeTexel {
  Vec3 d;
  double solidAngle;
};
std::vector<CubeTexel> texelCentres(int32_t size) {
  std::vector<CubeTexel> texels;
  texels.reserve(static_cast<size_t>(FACES) * size * size);
  const TexelSolidAngles solidAngles(size);
  for (int f = 0; f < FACES; ++f)
    for (int32_t i = 0; i < size; ++i)
      for (int32_t j = 0; j < size; ++j)
        texels.push_back(
            {normalized(cubeFaceDirection(f, texelCentre(j, size), texelCentre(i, size))), solidAngles.at(i, j)});
  return texels;
}

// The walks start from the cells of a face of this size.
constexpr int32_t TOP_CELLS = 8;

}  // namespace

// c_k = integral L(w) Y_k(w) dw, as a sum over the texels with their exact
// solid angles (which add up to 4 pi), in doubles, in texel order: the same
// sum whatever the thread count.
void projectSH9(const Rgb* faces, int32_t size, float coefficients[27]) {
  double sums[27] = {};
  const std::vector<CubeTexel> texels = texelCentres(size);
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
  for (int k = 0; k < 27; ++k) irradiance[k] = radiance[k] * static_cast<float>(SH_COSINE_BANDS[k / 3]);
}

namespace {

// E(n) / pi = (1 / pi) integral L(l) max(0, n.l) dl, as a walk down the
// cell tree. Wholly above the horizon of n a cell's part is exactly n . M,
// M = integral L(l) l dl over the cell (the cosine is linear in l there).
// A cell the horizon crosses is taken as max(0, n . M), its light at its
// centroid, off by at most a quarter of its light times its radius; where
// that bound exceeds a thousandth of the output (first taken roughly from
// the top cells alone) spread over the cells along the horizon, the cell is
// opened into its children, down to the finest. The sum is divided by the
// same walk for L = 1 (the cells' integrals of l dl), not pi: a constant map
// gives exactly its constant.
Rgb irradianceAt(const CubeCells& cells, int top, Vec3 n, std::vector<std::pair<int, int64_t>>& stack) {
  const auto flat = [](double) { return 1.0; };
  const auto& first = cells.level(top).cells;
  KernelSums rough;
  for (const Cell& c : first) takeCell(c, n, true, 0.0, flat, rough);
  const double least =
      1e-3 / (6.0 * cells.level(top).size) * (0.2126 * rough.e[0] + 0.7152 * rough.e[1] + 0.0722 * rough.e[2]);
  KernelSums sums;
  for (size_t t = 0; t < first.size(); ++t)
    addAlongHorizon(cells, top, static_cast<int64_t>(t), n, least, flat, sums, stack);
  return {static_cast<float>(sums.e[0] / sums.weight), static_cast<float>(sums.e[1] / sums.weight),
          static_cast<float>(sums.e[2] / sums.weight)};
}

}  // namespace

Status irradianceCube(const CubeCells& cells, int32_t size, Rgb* faces, Reporter& reporter) {
  const int top = cells.levelOfSize(std::min<int32_t>(TOP_CELLS, cells.level(0).size));
  const auto convolveRow = [&](int32_t row, int32_t begin, int32_t end) {
    std::vector<std::pair<int, int64_t>> stack;
    const int face = row / size;
    const int32_t i = row % size;
    for (int32_t j = begin; j < end; ++j)
      faces[static_cast<int64_t>(row) * size + j] = irradianceAt(
          cells, top, normalized(cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size))), stack);
  };
  return forEachRowOf(FACES * size, size, 4, convolveRow, reporter, RowReports::NONE) ? Status::done()
                                                                                      : Status::cancelled();
}

}  // namespace glowsift::bake

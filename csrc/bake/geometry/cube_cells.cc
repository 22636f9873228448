#include "bake/geometry/cube_cells.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "bake/sources/sources.h"
#include "common/parallel.h"

namespace glowsift::bake {
namespace {

// The geometry of every texel of a face of `size`: centre, bounding cap
// (the largest angle from the centre to a corner), solid angle.
void geometry(CellLevel& level) {
  const int32_t size = level.size;
  const TexelSolidAngles solidAngles(size);
  forEachRowSpread(spreadForLight(int64_t{FACES} * size * size), FACES * size, size, size,
                   [&](int32_t row, int32_t begin, int32_t end) {
                     const int face = row / size;
                     const int32_t i = row % size;
                     for (int32_t j = begin; j < end; ++j) {
                       Cell& c = level.cells[static_cast<size_t>(row) * size + j];
                       const Vec3 d = normalized(cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size)));
                       double least = 1.0;
                       for (int corner = 0; corner < 4; ++corner) {
                         const float s = -1.0f + 2.0f * static_cast<float>(j + corner % 2) / static_cast<float>(size);
                         const float t = -1.0f + 2.0f * static_cast<float>(i + corner / 2) / static_cast<float>(size);
                         least = std::min(least, dot(d, normalized(cubeFaceDirection(face, s, t))));
                       }
                       // Widened a little: the floats' rounding never lets a texel poke out of its cap.
                       const double radius = std::acos(std::clamp(least, -1.0, 1.0)) * 1.001 + 1e-6;
                       c.x = d.x, c.y = d.y, c.z = d.z;
                       c.sinRadius = static_cast<float>(std::sin(std::min(radius, HALF_PI_DOUBLE)));
                       c.solidAngle = static_cast<float>(solidAngles.at(i, j));
                     }
                   });
}

// Calls cell(k) for every cell of `level` over the pool, row by row (each
// cell its own, so the order they run in changes nothing).
template <class PerCell>
void forEachCell(CellLevel& level, const PerCell& cell) {
  const int32_t size = level.size;
  forEachRowSpread(spreadForLight(static_cast<int64_t>(level.cells.size())), FACES * size, size, size,
                   [&](int32_t row, int32_t begin, int32_t end) {
                     for (int32_t j = begin; j < end; ++j) cell(static_cast<size_t>(row) * size + j);
                   });
}

// The finest level's light: each texel's mean times its solid angle, at its centre.
void lightAtCentres(CellLevel& level, const Rgb* texels) {
  forEachCell(level, [&](size_t k) {
    Cell& c = level.cells[k];
    const double w = c.solidAngle;
    const double light[4] = {texels[k].r * w, texels[k].g * w, texels[k].b * w, w};
    c.r = static_cast<float>(light[0]), c.g = static_cast<float>(light[1]), c.b = static_cast<float>(light[2]);
    for (int m = 0; m < 4; ++m)
      c.moment[m][0] = static_cast<float>(light[m] * c.x), c.moment[m][1] = static_cast<float>(light[m] * c.y),
      c.moment[m][2] = static_cast<float>(light[m] * c.z);
  });
}

// A coarser level's light: the sums of its children's, in double.
void lightOfChildren(CellLevel& level, const CellLevel& fine) {
  const int32_t size = level.size;
  forEachCell(level, [&](size_t k) {
    const size_t face = k / (static_cast<size_t>(size) * size), i = k / size % size, j = k % size;
    Cell& c = level.cells[k];
    const size_t first = (face * 2 * size + 2 * i) * 2 * size + 2 * j;
    const Cell* four[4] = {&fine.cells[first], &fine.cells[first + 1], &fine.cells[first + 2 * size],
                           &fine.cells[first + 2 * size + 1]};
    double r = 0, g = 0, b = 0, moment[4][3] = {};
    for (const Cell* q : four) {
      r += q->r, g += q->g, b += q->b;
      for (int m = 0; m < 4; ++m)
        for (int a = 0; a < 3; ++a) moment[m][a] += q->moment[m][a];
    }
    c.r = static_cast<float>(r), c.g = static_cast<float>(g), c.b = static_cast<float>(b);
    for (int m = 0; m < 4; ++m)
      for (int a = 0; a < 3; ++a) c.moment[m][a] = static_cast<float>(moment[m][a]);
  });
}

}  // namespace

CubeCells::CubeCells(const std::vector<const Rgb*>& levels, int32_t sourceSize, int32_t finest) {
  for (int32_t size = std::min(finest, sourceSize); size >= 1; size /= 2) {
    CellLevel c{size, UninitializedVector<Cell>(static_cast<size_t>(FACES) * size * size)};
    geometry(c);
    if (levels_.empty())
      lightAtCentres(c, levels[std::countr_zero(static_cast<uint32_t>(sourceSize / size))]);
    else
      lightOfChildren(c, levels_.back());
    levels_.push_back(std::move(c));
  }
}

int CubeCells::levelOfSize(int32_t size) const {
  for (int k = 0; k < levels(); ++k)
    if (levels_[k].size == size) return k;
  return levels() - 1;
}

}  // namespace glowsift::bake

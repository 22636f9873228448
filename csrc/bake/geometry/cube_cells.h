#pragma once
// The bake's cube pyramid as a tree of cells for integrals with an error
// bound: each texel of each level with the cap that bounds it and the light
// it holds (its integral and first moment), so that a kernel can take a
// whole cell at once where it varies little across it and open the cell
// into its four children where it does not (across n.l = 0, in a lobe's
// core).
#include <cmath>
#include <cstdint>
#include <vector>

#include "bake/geometry/cube.h"
#include "common/allocate.h"
#include "common/types.h"

namespace glowsift::bake {

// One texel of a level: the unit direction through its centre, the sine of
// the radius of the cap around it that holds the texel, its solid angle;
// the integral of L over it (RGB) and the first moments integral L(l) l dl
// of each channel and of L = 1 (integral l dl), side by side for the walks.
struct Cell {
  float x, y, z, sinRadius, solidAngle;
  float r, g, b;
  float moment[4][3];  // red, green, blue, one; each along x, y, z
};

struct CellLevel {
  int32_t size;
  UninitializedVector<Cell> cells;  // face after face, row after row; every field written once made
};

// Levels from a face of `finest` texels (a level of `levels`, 6 x size^2
// texels each, the finest `sourceSize` a face, each half the one before)
// down to a face of 1. The finest cells' moments are their light at their
// centres; a coarser cell's are its children's sums.
class CubeCells {
 public:
  CubeCells(const std::vector<const Rgb*>& levels, int32_t sourceSize, int32_t finest);
  int levels() const { return static_cast<int>(levels_.size()); }
  // Level 0 is the finest.
  const CellLevel& level(int k) const { return levels_[k]; }
  // The level of face `size`.
  int levelOfSize(int32_t size) const;

 private:
  std::vector<CellLevel> levels_;
};

// A kernel's sums over cells: the light (RGB) and the kernel's own integral.
struct KernelSums {
  double e[3] = {}, weight = 0;
};

// A cell's part through K(l) = D(n.l) max(0, n.l), D smooth (1 for the
// cosine, the GGX distribution for a lobe): for each channel and for
// L = 1, D(n.c) max(0, n.M) with M its first moment and c = M / |M| its
// centroid. Above n's horizon the cosine's part is exact and D's off at
// second order in the cell's size. Across the horizon the clamp is off by
// up to a quarter of the cell's light times its radius (times D there):
// false, taking nothing, where that bound, less D, exceeds `least` and the
// cell is not `finest`, so that it is opened instead.
template <class Smooth>
bool takeCell(const Cell& c, Vec3 n, bool finest, double least, const Smooth& smooth, KernelSums& sums) {
  const float d = n.x * c.x + n.y * c.y + n.z * c.z;
  if (d <= -c.sinRadius) return true;
  if (d < c.sinRadius && !finest && 0.25 * (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) * c.sinRadius > least)
    return false;
  double part[4];
  for (int m = 0; m < 4; ++m) {
    const double x = c.moment[m][0], y = c.moment[m][1], z = c.moment[m][2];
    const double along = n.x * x + n.y * y + n.z * z;
    const double length = std::sqrt(x * x + y * y + z * z);
    part[m] = along > 0.0 ? smooth(along / length) * along : 0.0;
  }
  sums.e[0] += part[0], sums.e[1] += part[1], sums.e[2] += part[2], sums.weight += part[3];
  return true;
}

// Cell k of `level` through the kernel of takeCell, opened into its
// children wherever n's horizon crosses it and the bound exceeds `least`,
// down to level 0.
template <class Smooth>
void addAlongHorizon(const CubeCells& cells, int level, int64_t k, Vec3 n, double least, const Smooth& smooth,
                     KernelSums& sums, std::vector<std::pair<int, int64_t>>& stack) {
  if (takeCell(cells.level(level).cells[k], n, level == 0, least, smooth, sums)) return;
  stack.assign(1, {level, k});
  while (!stack.empty()) {
    const auto [at, index] = stack.back();
    stack.pop_back();
    const int32_t size = cells.level(at).size;
    const int64_t face = index / (int64_t{size} * size), i = index / size % size, j = index % size;
    const int64_t first = (face * 2 * size + 2 * i) * 2 * size + 2 * j;
    const CellLevel& children = cells.level(at - 1);
    for (const int64_t child : {first, first + 1, first + 2 * size, first + 2 * size + 1})
      if (!takeCell(children.cells[child], n, at == 1, least, smooth, sums)) stack.emplace_back(at - 1, child);
  }
}

}  // namespace glowsift::bake

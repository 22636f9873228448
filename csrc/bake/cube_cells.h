#pragma once
// The bake's cube pyramid as a tree of cells for integrals with an error
// bound: each texel of each level with the cap that bounds it and the light
// it holds (its integral and first moment), so that a kernel can take a
// whole cell at once where it varies little across it and open the cell
// into its four children where it does not (across n.l = 0, in a lobe's
// core).
#include <cstdint>
#include <vector>

#include "bake/cube.h"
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
  std::vector<Cell> cells;  // face after face, row after row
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

}  // namespace glowsift::bake

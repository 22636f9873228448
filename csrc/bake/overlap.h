#pragma once
// Where a panorama texel and the texels of a cube overlap, exactly: a mean
// over a footprint that weighs each panorama texel by the solid angle it
// shares with the footprint counts nothing from beyond it and misses
// nothing within it, however thin the detail.
#include <cstdint>
#include <vector>

#include "bake/sources.h"

namespace glowsift::bake {

struct TexelShare {
  int64_t index;      // of the cube texel: (face * size + i) * size + j
  double solidAngle;  // shared with the panorama texel
};

// The cube texels (of `size` a face) that panorama texel (x, y) overlaps,
// with the solid angle of each overlap, into `shares`: the texel's corners
// projected onto each face it may reach (its edges are arcs a fraction of a
// degree long, straight there) and clipped against that face's texel grid.
void cubeTexelsOverlapping(const Panorama& panorama, int32_t x, int32_t y, int32_t size,
                           std::vector<TexelShare>& shares);

}  // namespace glowsift::bake

#pragma once
// Where a panorama texel and the texels of a cube overlap: a mean over a
// footprint that weighs each panorama texel by the solid angle it shares
// with the footprint counts nothing from beyond it and misses nothing within
// it, however thin the detail. The shared areas are exact clips of straight
// quads; their solid angles take the projection's density at each piece's
// centroid, second order in the piece's size.
#include <cstdint>
#include <vector>

#include "bake/sources/sources.h"

namespace glowsift::bake {

// A point in a face's coordinates, s to the right and t down, -1..1.
struct FacePoint2 {
  double s, t;
};

// Face coordinates of the unit direction d on `face`; false where d does
// not point into the face's half-space.
bool onFaceAt(int face, Vec3 d, FacePoint2& p);

// The solid angle a quadrilateral of face coordinates (a panorama texel's
// corners, its edges straight at this scale) shares with texel (i, j) of a
// face of `size` texels: the quad clipped against the texel's square.
double sharedSolidAngle(const FacePoint2 quad[4], int32_t i, int32_t j, int32_t size);

// The solid angle of a small polygon of face coordinates: its area times
// the projection's density at its centroid.
double polygonSolidAngle(const FacePoint2* p, int count);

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

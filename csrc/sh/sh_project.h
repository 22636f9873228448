#pragma once
#include "sh/sh_basis.h"
#include "sh/sh_grid.h"
#include "sources/lat_long_image.h"

namespace glowsift {

// The nine coefficients (red, green, blue each, in the order of SH_ORDER):
// for each basis function, the map's texels weighted by sin theta (rows at
// their top edges) and scaled so that the weights sum to 4pi. One pass over
// the map keeps all nine sums, each added in texel order. A map without
// weight (height 1, or no texels) gives NaN.
void computeSH9(const LatLongImage& image, const ShGrid& grid, float coefficients[3 * SH_COUNT]);

}  // namespace glowsift

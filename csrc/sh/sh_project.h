#pragma once
#include "common/types.h"
#include "sh/sh_basis.h"
#include "sources/lat_long_image.h"

namespace glowsift {

// The coefficient of basis (l, m): the map's texels weighted by sin theta
// (row tops, no half-texel offset), scaled so the weights sum to 4pi.
// A map without weight (height 1, or no texels) gives NaN.
Rgb projectSH(const LatLongImage& image, int32_t l, int32_t m);

// All nine coefficients, red, green, blue each, in the order of SH_ORDER.
void computeSH9(const LatLongImage& image, float coefficients[3 * SH_COUNT]);

}  // namespace glowsift

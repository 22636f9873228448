#pragma once
// The tiles of preview.png: a lat-long map shrunk or enlarged to a tile,
// tone-mapped for a person to look at.
#include <cstdint>

#include "common/parallel.h"
#include "common/types.h"

namespace glowsift::bake {

inline constexpr int32_t TILE_WIDTH = 256;
inline constexpr int32_t TILE_HEIGHT = 128;

// A width x height lat-long map as TILE_WIDTH x TILE_HEIGHT 8-bit RGB
// (3 bytes a pixel, row 0 at the top): each pixel the mean of the texels
// under it when the map is at least a tile wide, else bilinear between
// texel centres (wrapping in azimuth, clamped at the poles); then Reinhard
// and the sRGB curve.
// Rows over the pool or on the calling thread (`spread`).
void previewTile(const Rgb* map, int32_t width, int32_t height, uint8_t* pixels, Spread spread = Spread::POOL);

}  // namespace glowsift::bake

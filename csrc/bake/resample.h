#pragma once
#include <cstdint>

#include "common/report.h"
#include "common/types.h"

namespace glowsift::bake {

// The lat-long panorama (width x height RGB, row 0 at +Y, texel (x, y) at
// the direction of u = (x + 0.5) / width, v = (y + 0.5) / height) resampled
// into a cube of `size` texels a face: each cube texel the mean of an even
// grid of lookups over its footprint when the panorama is finer, a bilinear
// lookup (wrapping in azimuth) at its centre when it is coarser.
Status cubeFromPanorama(const Rgb* panorama, int32_t width, int32_t height, int32_t size, Rgb* faces,
                        Reporter& reporter);

// The next smaller cube (size / 2): each texel the solid-angle-weighted mean
// of the four it covers.
Status downsampleCube(const Rgb* faces, int32_t size, Rgb* half, Reporter& reporter);

}  // namespace glowsift::bake

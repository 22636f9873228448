#pragma once
#include <cstdint>
#include <vector>

#include "bake/sources.h"

#include "common/report.h"
#include "common/types.h"

namespace glowsift::bake {

// The lat-long panorama without its compact sources (their texels at their
// surroundings) resampled into a cube of `size` texels a face: each cube
// texel the mean of an even grid of nearest-texel lookups over its footprint
// when the panorama is finer, a bilinear lookup (wrapping in azimuth) at its
// centre when it is coarser.
Status cubeFromPanorama(const Panorama& panorama, const std::vector<CompactSource>& sources, int32_t size, Rgb* faces,
                        Reporter& reporter);

// The next smaller cube (size / 2): each texel the solid-angle-weighted mean
// of the four it covers.
Status downsampleCube(const Rgb* faces, int32_t size, Rgb* half, Reporter& reporter);

}  // namespace glowsift::bake

#pragma once
#include <cstdint>
#include <vector>

#include "bake/sources/sources.h"

#include "common/report.h"
#include "common/types.h"

namespace glowsift::bake {

// The lat-long panorama resampled into a cube of `size` texels a face, each
// cube texel the mean of the panorama over its footprint: into `faces`
// without its compact sources (their caps at the sky behind them), and,
// unless `whole` is null, into `whole` without `lights` alone.
Status cubeFromPanorama(const Panorama& panorama, const std::vector<CompactSource>& sources,
                        const std::vector<CompactSource>& lights, int32_t size, Rgb* faces, Rgb* whole,
                        Reporter& reporter);

// Whether a panorama `width` texels wide is resampled by exact overlaps
// (narrower ones by a quadrature of lookups).
bool resamplesExactly(int32_t width);

// The next smaller cube (size / 2): each texel the solid-angle-weighted mean
// of the four it covers.
Status downsampleCube(const Rgb* faces, int32_t size, Rgb* half, Reporter& reporter);

}  // namespace glowsift::bake

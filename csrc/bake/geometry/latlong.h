#pragma once
#include <cstdint>

#include "common/report.h"
#include "common/types.h"

namespace glowsift::bake {

// A width x height lat-long map of a cube level (`size` a face), each texel
// the bilinear lookup at the direction of its centre: u = (x + 0.5) / width,
// v = (y + 0.5) / height, (sin t cos p, cos t, sin t sin p) with t = pi v,
// p = 2 pi (u - 0.5).
Status latLongFromCube(const Rgb* faces, int32_t size, int32_t width, int32_t height, Rgb* map, Reporter& reporter);

}  // namespace glowsift::bake

#pragma once
#include <cstdint>

#include "common/report.h"

namespace glowsift::bake {

// The split-sum environment BRDF: a size x size table, u = n.v along a row,
// v = roughness down the rows (row 0 the smoothest), both at texel centres;
// texel (x, y) holds (A, B) with the specular light F0 * A + B
// (2 floats a texel, row-major).
Status dfgTable(int32_t size, int samples, float* table, Reporter& reporter);

}  // namespace glowsift::bake

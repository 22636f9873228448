#pragma once
#include <cstdint>
#include <vector>

#include "common/report.h"

namespace glowsift::bake {

// The split-sum environment BRDF: a size x size table, u = n.v along a row,
// v = roughness down the rows (row 0 the smoothest), both at texel centres;
// texel (x, y) holds (A, B) with the specular light F0 * A + B
// (2 floats a texel, row-major).
Status dfgTable(int32_t size, int samples, float* table, Reporter& reporter);

// The table every bake uses, DFG_SIZE x DFG_SIZE of DFG_SAMPLES samples a
// texel. It depends on nothing a bake is given, so it ships computed.
inline constexpr int32_t DFG_SIZE = 128;
inline constexpr int DFG_SAMPLES = 1024;
std::vector<float> shippedDfgTable();

}  // namespace glowsift::bake

#pragma once
#include <cstdint>

#include "common/types.h"
#include "sh/sh_basis.h"
#include "sh/sh_grid.h"

namespace glowsift {

inline constexpr int SH_MATRIX_FLOATS = 3 * 16;

// Three 4 x 4 matrices (red, green, blue; row by row) whose quadratic form in
// (x', y', z', 1) equals the SH expansion of the coefficients at every unit
// vector. Only the lower triangle and the diagonal are filled.
void shToMatrices(const float coefficients[3 * SH_COUNT], float matrices[SH_MATRIX_FLOATS]);

// Every texel of a width x height map rebuilt from the matrices, each
// channel clamped at 0 by itself (NaN and -0 stay).
void reconstructFromMatrices(Rgb* map, int32_t width, int32_t height, const ShGrid& grid,
                             const float matrices[SH_MATRIX_FLOATS]);

}  // namespace glowsift

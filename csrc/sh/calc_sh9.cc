#include "sh/calc_sh9.h"

#include <cstring>

#include "common/map_access.h"
#include "common/say.h"
#include "sh/sh_matrices.h"
#include "sh/sh_project.h"

namespace glowsift {

void calcSH9(BufferSpan map, int32_t width, int32_t height, BufferSpan coefficients, BufferSpan matrices) {
  constexpr int32_t COEFFICIENT_BYTES = 3 * SH_COUNT * sizeof(float);
  constexpr int32_t MATRIX_BYTES = SH_MATRIX_FLOATS * sizeof(float);
  if (coefficients.length < COEFFICIENT_BYTES) {
    say("error buffer too small! %d:%d\n", coefficients.length, COEFFICIENT_BYTES);
    return;
  }
  // A map without texels projects to NaN and is neither read nor rebuilt.
  const bool hasTexels = width > 0 && height > 0;
  if (hasTexels && !mapFits(width, height, map.length, MAP_BUFFER_TOO_SMALL)) return;
  ShGrid grid;
  if (!buildShGrid(hasTexels ? width : 0, grid)) {
    say("out of memory\n");
    return;
  }
  float sh[3 * SH_COUNT];
  computeSH9(LatLongImage(map.floats(), width, height), grid, sh);
  std::memcpy(coefficients.data, sh, sizeof sh);
  if (matrices.length < MATRIX_BYTES) {
    say("buffer too small :%d:%d\n", matrices.length, MATRIX_BYTES);
    return;
  }
  float m[SH_MATRIX_FLOATS];
  shToMatrices(sh, m);
  std::memcpy(matrices.data, m, sizeof m);
  // The rebuild writes every texel, so the map needs no clearing first.
  if (hasTexels) reconstructFromMatrices(static_cast<Rgb*>(map.data), width, height, grid, m);
}

}  // namespace glowsift

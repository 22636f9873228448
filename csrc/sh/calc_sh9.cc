#include "sh/calc_sh9.h"

#include <cstring>

#include "common/map_access.h"
#include "sh/sh_matrices.h"
#include "sh/sh_project.h"

namespace glowsift {

Status calcSH9(BufferSpan map, int32_t width, int32_t height, BufferSpan coefficients, BufferSpan matrices,
               Reporter& reporter) {
  constexpr int32_t COEFFICIENT_BYTES = 3 * SH_COUNT * sizeof(float);
  constexpr int32_t MATRIX_BYTES = SH_MATRIX_FLOATS * sizeof(float);
  if (coefficients.length < COEFFICIENT_BYTES)
    return refuse(reporter,
                  {MessageId::SH_COEFFICIENTS_TOO_SMALL, {double(coefficients.length), double(COEFFICIENT_BYTES)}});
  // A map without texels projects to NaN and is neither read nor rebuilt.
  const bool hasTexels = width > 0 && height > 0;
  if (hasTexels) {
    if (const Status fits = mapFits(width, height, map.length, MessageId::MAP_BUFFER_TOO_SMALL, reporter); !fits.ok())
      return fits;
  }
  ShGrid grid;
  if (!buildShGrid(hasTexels ? width : 0, grid)) return refuse(reporter, {MessageId::OUT_OF_MEMORY});
  float sh[3 * SH_COUNT];
  computeSH9(LatLongImage(map.floats(), width, height), grid, sh);
  std::memcpy(coefficients.data, sh, sizeof sh);
  // The coefficients stay written when the matrices have no room.
  if (matrices.length < MATRIX_BYTES)
    return refuse(reporter, {MessageId::SH_MATRICES_TOO_SMALL, {double(matrices.length), double(MATRIX_BYTES)}});
  float m[SH_MATRIX_FLOATS];
  shToMatrices(sh, m);
  std::memcpy(matrices.data, m, sizeof m);
  // The rebuild writes every texel, so the map needs no clearing first.
  if (hasTexels) reconstructFromMatrices(static_cast<Rgb*>(map.data), width, height, grid, m);
  return Status::done();
}

}  // namespace glowsift

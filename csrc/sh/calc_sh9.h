#pragma once
#include <cstdint>

#include "common/report.h"
#include "common/types.h"

namespace glowsift {

// calcSH9: the nine SH coefficients of `map` into `coefficients` (108 bytes),
// their three matrices into `matrices` (192 bytes), then `map` rebuilt in
// place from the matrices. Each step computes its whole result before it
// stores it, so buffers that share memory get a fixed outcome.
Status calcSH9(BufferSpan map, int32_t width, int32_t height, BufferSpan coefficients, BufferSpan matrices,
               Reporter& reporter);

}  // namespace glowsift

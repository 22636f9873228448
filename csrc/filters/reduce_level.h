#pragma once
#include <cstdint>

#include "common/report.h"
#include "common/types.h"

namespace glowsift {

// nextlevel: the next smaller mip of `input` into `output`: 2 x 2 box
// averages, pairs for a single row or column, a copy for a single texel.
// Safe in place: no output texel lands on an input texel still to be read.
Status reduceLevel(BufferSpan input, int32_t width, int32_t height, BufferSpan output, Reporter& reporter);

}  // namespace glowsift

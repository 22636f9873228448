#pragma once
#include <cstdint>

#include "common/types.h"
#include "sources/radiance_source.h"

namespace glowsift {

// Writes every texel of a width x height lat-long map with the source's
// radiance at the texel's angles, queried by angles or by direction as the
// source asks. The target is only written.
void renderSource(Rgb* target, int32_t width, int32_t height, const RadianceSource& source);

}  // namespace glowsift

#pragma once
// 8-bit RGB or RGBA PNG files: every scanline unfiltered, deflated by zlib
// at level 3 (a preview's file a third larger than at the default level,
// in half the time).
#include <cstdint>

#include "common/allocate.h"

namespace glowsift::bake {

// The whole file of width x height pixels of `channels` (3 or 4) bytes,
// row 0 at the top; empty when zlib fails (it only fails for memory).
UninitializedVector<uint8_t> pngFile(const uint8_t* pixels, int32_t width, int32_t height, int channels);

}  // namespace glowsift::bake

#pragma once
// The engine's operations on the bytes of a bake's files: the 8-bit images
// it writes to look at, and the supercompression of its KTX2 levels.
#include "engine/task.h"

namespace glowsift::engine {

// encodePng(pixels, width, height, channels, control): resolved to the PNG
// file of width x height pixels of `channels` (3: RGB, 4: RGBA) bytes.
napi_value encodePng(napi_env env, napi_callback_info info);

// compressZstd(bytes, level, control): resolved to the Zstandard frame of
// `bytes` at `level` (1 to 22).
napi_value compressZstd(napi_env env, napi_callback_info info);

}  // namespace glowsift::engine

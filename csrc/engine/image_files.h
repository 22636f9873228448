#pragma once
// The engine's operations on the 8-bit images a bake writes to look at.
#include "engine/task.h"

namespace glowsift::engine {

// encodePng(pixels, width, height, channels, control): resolved to the PNG
// file of width x height pixels of `channels` (3: RGB, 4: RGBA) bytes.
napi_value encodePng(napi_env env, napi_callback_info info);

}  // namespace glowsift::engine

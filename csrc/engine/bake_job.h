#pragma once
// The engine's operations for the bake as one job, its .hdr input and the
// texel encoders the exact bake's files use.
#include "engine/task.h"

namespace glowsift::engine {

// bake(panorama, width, height, size, levels, samples, format, splitSun,
// files, control): the default bake, resolved to its outputs.
napi_value bakeJob(napi_env env, napi_callback_info info);
// bakeSteps(width, height, size, levels, samples, format, splitSun, files):
// [[label, cost], ...], the steps bake runs, at once.
napi_value bakeSteps(napi_env env, napi_callback_info info);
// decodeRgbe(bytes, width, height, alongRows, rowsDown, columnsRight,
// exposure, texels, control): resolved to the count of values lost.
napi_value decodeRgbe(napi_env env, napi_callback_info info);
// encodeRgbe(map, width, height, control): resolved to the scanlines.
napi_value encodeRgbe(napi_env env, napi_callback_info info);
// packTexels(data, from, channels, type, out, control): resolved to the
// count of values saturated.
napi_value packTexels(napi_env env, napi_callback_info info);
// previewTile(map, width, height, pixels, control).
napi_value previewTile(napi_env env, napi_callback_info info);

}  // namespace glowsift::engine

#pragma once
// The engine's operations for the bake as one job (the default one and the
// exact one).
#include "engine/task.h"

namespace glowsift::engine {

// bake(panorama, width, height, size, levels, samples, format, splitSun,
// files, control): the default bake, resolved to its outputs.
napi_value bakeJob(napi_env env, napi_callback_info info);
// bakeSteps(width, height, size, levels, samples, format, splitSun, files):
// [[label, cost], ...], the steps bake runs, at once.
napi_value bakeSteps(napi_env env, napi_callback_info info);
// bakeExact(panorama, width, height, size, levels, irradianceSize, format,
// files, control): the exact bake, resolved to its outputs.
napi_value bakeExactJob(napi_env env, napi_callback_info info);
// exactSteps(width, height, size, levels, irradianceSize, format, files):
// { steps: [{ label, cost }, ...], working, levels, irradiance } (the maps'
// { width, height }), or { odd: { chain, level, width, height } } when a
// halving of the plan meets an odd side, at once.
napi_value exactSteps(napi_env env, napi_callback_info info);
}  // namespace glowsift::engine

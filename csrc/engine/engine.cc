// The engine module: the same core as the exports, loaded through Node-API
// (context-aware, so it serves the main thread and every worker), each
// operation run off the JavaScript thread and answered with a Promise. It
// never prints: progress arrives as numbers, refusals as rejections.
#include <algorithm>
#include <cmath>
#include <vector>

#include "bake/encodings/engine_chains.h"
#include "bake/encodings/float_map.h"
#include "bake/kernels/dfg.h"
#include "bake/sources/sources.h"
#include "common/sh.h"
#include "engine/args.h"
#include "engine/bake_job.h"
#include "engine/image_files.h"
#include "engine/panorama_files.h"
#include "engine/paths.h"
#include "engine/task.h"
#include "engine/values.h"
#include "filters/cube_face.h"
#include "filters/irradiance.h"
#include "filters/prefilter_specular.h"
#include "filters/reduce_level.h"
#include "sh/calc_sh9.h"
#include "sources/test_pattern.h"

namespace glowsift::engine {
namespace {

// The reads follow the order of the JavaScript arguments, and the first that fails ends the call
// before any work is queued. Moving a read changes the signature callers see. The other operations
// here follow the same pattern.
napi_value prefilter(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan input, output;
  int32_t width = 0, height = 0;
  float roughness = 0.0f;
  if (!args.floats(input) || !args.int32(width) || !args.int32(height) || !args.real(roughness) ||
      !args.floatsOut(output))
    return nullptr;
  // The lambda captures by value because it runs on a pool thread after this function has
  // returned, when a reference to a local would dangle. The Status it returns decides whether the
  // promise resolves or rejects.
  return args.start([=](Reporter& r) { return prefilterSpecular(input, width, height, roughness, output, r); });
}

// Here the scale comes after the output array, while prefilter takes its roughness before the
// output, so the two argument lists are not interchangeable.
napi_value prefilterDiff(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan input, output;
  int32_t width = 0, height = 0;
  float scale = 1.0f;
  if (!args.floats(input) || !args.int32(width) || !args.int32(height) || !args.floatsOut(output) || !args.real(scale))
    return nullptr;
  return args.start([=](Reporter& r) { return prefilterDiffuse(input, width, height, output, scale, r); });
}

// One call makes one level. A chain needs a call per level, each given the output of the one
// before and its width and height.
napi_value nextlevel(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan input, output;
  int32_t width = 0, height = 0;
  if (!args.floats(input) || !args.int32(width) || !args.int32(height) || !args.floatsOut(output)) return nullptr;
  return args.start([=](Reporter& r) { return reduceLevel(input, width, height, output, r); });
}

// One call fills one face, the one that dir selects. The value goes to cubeFaceFromMap as it came,
// and the Status from there settles the promise.
napi_value getCubmap(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan input, output;
  int32_t width = 0, height = 0, dir = 0;
  if (!args.floats(input) || !args.int32(width) || !args.int32(height) || !args.int32(dir) || !args.floatsOut(output))
    return nullptr;
  return args.start([=](Reporter& r) { return cubeFaceFromMap(input, width, height, dir, output, r); });
}

napi_value calcSH9(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan map, coefficients, matrices;
  int32_t width = 0, height = 0;
  // The map is read and written: calcSH9 rebuilds it from its coefficients.
  if (!args.floatsOut(map) || !args.int32(width) || !args.int32(height) || !args.floatsOut(coefficients) ||
      !args.floatsOut(matrices))
    return nullptr;
  // The qualified name is needed because this wrapper has the same name and hides the core's
  // function from plain lookup.
  return args.start([=](Reporter& r) { return glowsift::calcSH9(map, width, height, coefficients, matrices, r); });
}

// There is no input array: the map is taken as an output, so a copy of it is written back into the
// caller's array once the drawing has succeeded.
napi_value test1(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan map;
  int32_t width = 0, height = 0;
  if (!args.floatsOut(map) || !args.int32(width) || !args.int32(height)) return nullptr;
  return args.start([=](Reporter& r) { return renderTestEnvironment(map, width, height, r); });
}

// copy(floats, repair): the engine's own copy of a Float32Array of RGB
// texels, made at once (over the pool) so that later operations hold it
// instead of copying, whatever the caller does with the original meanwhile:
// { data, nonFinite, firstNonFinite }, each NaN or infinity counted and,
// with `repair`, 0 in the copy.
napi_value copy(napi_env env, napi_callback_info info) {
  size_t count = 2;
  napi_value arguments[2] = {nullptr, nullptr};
  napi_get_cb_info(env, info, &count, arguments, nullptr, nullptr);
  void* data = nullptr;
  size_t length = 0;
  bool repair = false;
  if (count < 2 || !typedArrayOf(env, arguments[0], napi_float32_array, &data, &length) || length % 3 != 0 ||
      napi_get_value_bool(env, arguments[1], &repair) != napi_ok) {
    napi_throw_type_error(env, nullptr, "glowsift engine: copy takes a Float32Array of RGB texels and a boolean");
    return nullptr;
  }
  TexelBlock texels(length / 3);
  if (length > 0 && texels.data() == nullptr) {
    napi_throw_range_error(env, nullptr, "glowsift engine: no memory for the copy");
    return nullptr;
  }
  const bake::NonFiniteValues found =
      length == 0
          ? bake::NonFiniteValues{}
          : bake::copyFloats(static_cast<const float*>(data), static_cast<int64_t>(length), &texels.data()->r, repair);
  return objectOf(env, {{"data", floatsOf(env, std::move(texels))},
                        {"nonFinite", numberOf(env, static_cast<double>(found.count))},
                        {"firstNonFinite", numberOf(env, static_cast<double>(found.first))}});
}

// bytes(count): `count` bytes of the engine's own memory, uninitialised, at
// once: a file read into them reaches the engine's operations without a copy.
napi_value bytes(napi_env env, napi_callback_info info) {
  size_t count = 1;
  napi_value argument = nullptr;
  napi_get_cb_info(env, info, &count, &argument, nullptr, nullptr);
  double size = -1;
  if (count < 1 || napi_get_value_double(env, argument, &size) != napi_ok || !(size >= 0 && size <= 0x1p48) ||
      size != std::floor(size)) {
    napi_throw_type_error(env, nullptr, "glowsift engine: bytes takes a whole number of bytes");
    return nullptr;
  }
  try {
    return bytesOf(env, bake::Bytes(static_cast<size_t>(size)));
  } catch (const std::bad_alloc&) {
    napi_throw_range_error(env, nullptr, "glowsift engine: no memory for the bytes");
    return nullptr;
  }
}

napi_value nineOf(napi_env env, const double (&values)[9]) {
  napi_value list;
  napi_create_array_with_length(env, 9, &list);
  for (uint32_t k = 0; k < 9; ++k) {
    napi_value value;
    napi_create_double(env, values[k], &value);
    napi_set_element(env, list, k, value);
  }
  return list;
}

// shFactors(): the nine normalisations of the SH basis, in the manifests'
// order of the coefficients, at once.
napi_value shFactors(napi_env env, napi_callback_info) { return nineOf(env, SH_FACTORS); }

// shCosineBands(): what the clamped cosine over pi does to each of them.
napi_value shCosineBands(napi_env env, napi_callback_info) { return nineOf(env, SH_COSINE_BANDS); }

// babylonLodScale(): the lodGenerationScale Babylon.js's chain is laid out by.
napi_value babylonLodScale(napi_env env, napi_callback_info) {
  napi_value scale;
  napi_create_double(env, bake::BABYLON_LOD_SCALE, &scale);
  return scale;
}

}  // namespace

}  // namespace glowsift::engine

NAPI_MODULE_INIT() {
  using namespace glowsift::engine;
  const napi_property_descriptor operations[] = {
      {"prefilter", nullptr, prefilter, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"prefilterDiff", nullptr, prefilterDiff, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"nextlevel", nullptr, nextlevel, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"getCubmap", nullptr, getCubmap, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"calcSH9", nullptr, calcSH9, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"test1", nullptr, test1, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"bake", nullptr, bakeJob, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"bakeSteps", nullptr, bakeSteps, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"bakeExact", nullptr, bakeExactJob, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"exactSteps", nullptr, exactSteps, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"decodeExr", nullptr, decodeExr, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"decodeRgbe", nullptr, decodeRgbe, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"encodeRgbe", nullptr, encodeRgbe, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"encodePng", nullptr, encodePng, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"compressZstd", nullptr, compressZstd, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"copy", nullptr, copy, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"bytes", nullptr, bytes, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"shFactors", nullptr, shFactors, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"shCosineBands", nullptr, shCosineBands, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"babylonLodScale", nullptr, babylonLodScale, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"lockFolder", nullptr, lockFolder, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"exchange", nullptr, exchange, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
  };
  napi_define_properties(env, exports, sizeof operations / sizeof operations[0], operations);
  return exports;
}

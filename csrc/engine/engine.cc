// The engine module: the same core as the exports, loaded through Node-API
// (context-aware, so it serves the main thread and every worker), each
// operation run off the JavaScript thread and answered with a Promise. It
// never prints: progress arrives as numbers, refusals as rejections.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "bake/dfg.h"
#include "bake/diffuse.h"
#include "bake/latlong.h"
#include "bake/resample.h"
#include "bake/sources_sum.h"
#include "bake/specular.h"
#include "engine/args.h"
#include "engine/bake_job.h"
#include "engine/paths.h"
#include "engine/task.h"
#include "filters/cube_face.h"
#include "filters/irradiance.h"
#include "filters/prefilter_specular.h"
#include "filters/reduce_level.h"
#include "sh/calc_sh9.h"
#include "sources/test_pattern.h"

namespace glowsift::engine {
namespace {

napi_value prefilter(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan input, output;
  int32_t width = 0, height = 0;
  float roughness = 0.0f;
  if (!args.floats(input) || !args.int32(width) || !args.int32(height) || !args.real(roughness) || !args.floats(output))
    return nullptr;
  return args.start([=](Reporter& r) { return prefilterSpecular(input, width, height, roughness, output, r); });
}

napi_value prefilterDiff(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan input, output;
  int32_t width = 0, height = 0;
  float scale = 1.0f;
  if (!args.floats(input) || !args.int32(width) || !args.int32(height) || !args.floats(output) || !args.real(scale))
    return nullptr;
  return args.start([=](Reporter& r) { return prefilterDiffuse(input, width, height, output, scale, r); });
}

napi_value nextlevel(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan input, output;
  int32_t width = 0, height = 0;
  if (!args.floats(input) || !args.int32(width) || !args.int32(height) || !args.floats(output)) return nullptr;
  return args.start([=](Reporter& r) { return reduceLevel(input, width, height, output, r); });
}

napi_value getCubmap(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan input, output;
  int32_t width = 0, height = 0, dir = 0;
  if (!args.floats(input) || !args.int32(width) || !args.int32(height) || !args.int32(dir) || !args.floats(output))
    return nullptr;
  return args.start([=](Reporter& r) { return cubeFaceFromMap(input, width, height, dir, output, r); });
}

napi_value calcSH9(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan map, coefficients, matrices;
  int32_t width = 0, height = 0;
  if (!args.floats(map) || !args.int32(width) || !args.int32(height) || !args.floats(coefficients) ||
      !args.floats(matrices))
    return nullptr;
  return args.start([=](Reporter& r) { return glowsift::calcSH9(map, width, height, coefficients, matrices, r); });
}

napi_value test1(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan map;
  int32_t width = 0, height = 0;
  if (!args.floats(map) || !args.int32(width) || !args.int32(height)) return nullptr;
  return args.start([=](Reporter& r) { return renderTestEnvironment(map, width, height, r); });
}

// The bake's own kernels, every size and array checked before any work.

napi_value downsampleCube(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan faces, half;
  int32_t size = 0;
  if (!args.floats(faces) || !args.int32(size) || !args.floats(half) || !faceSize(args, size, "the face size") ||
      !args.check(size >= 2 && size % 2 == 0, "the face size must be even to halve") ||
      !cubeOf(args, faces, size, "the faces") || !cubeOf(args, half, size / 2, "the halved faces"))
    return nullptr;
  return args.start([=](Reporter& r) { return bake::downsampleCube(texels(faces), size, texelsOut(half), r); });
}

napi_value filterSpecular(napi_env env, napi_callback_info info) {
  Args args(env, info);
  std::vector<BufferSpan> pyramid;
  BufferSpan faces;
  int32_t sourceSize = 0, samples = 0, size = 0;
  float roughness = 0.0f;
  if (!args.floatsList(pyramid) || !args.int32(sourceSize) || !args.real(roughness) || !args.int32(samples) ||
      !args.int32(size) || !args.floats(faces) || !faceSize(args, sourceSize, "the source size") ||
      !args.check((sourceSize & (sourceSize - 1)) == 0, "the source size must be a power of two") ||
      !args.check(pyramid.size() == static_cast<size_t>(std::bit_width(static_cast<uint32_t>(sourceSize))),
                  "the pyramid must hold every level from the source size down to 1") ||
      !args.check(roughness >= 0.0f && roughness <= 1.0f, "the roughness must be from 0 to 1") ||
      !args.check(samples >= 1 && samples <= 1 << 16, "the samples must be from 1 to 65536") ||
      !faceSize(args, size, "the face size") || !cubeOf(args, faces, size, "the faces"))
    return nullptr;
  for (size_t k = 0; k < pyramid.size(); ++k)
    if (!cubeOf(args, pyramid[k], sourceSize >> k, "each level of the pyramid")) return nullptr;
  return args.start([=](Reporter& r) {
    std::vector<const Rgb*> plain;
    for (const BufferSpan& level : pyramid) plain.push_back(texels(level));
    return bake::filterSpecular(plain, sourceSize, roughness, samples, size, texelsOut(faces), r);
  });
}

napi_value projectSH9(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan faces, radiance, irradiance;
  int32_t size = 0;
  if (!args.floats(faces) || !args.int32(size) || !args.floats(radiance) || !args.floats(irradiance) ||
      !faceSize(args, size, "the face size") || !cubeOf(args, faces, size, "the faces") ||
      !args.holds(radiance, 27, "radiance") || !args.holds(irradiance, 27, "irradiance"))
    return nullptr;
  return args.start([=](Reporter&) {
    bake::projectSH9(texels(faces), size, radiance.floats());
    bake::irradianceSH9(radiance.floats(), irradiance.floats());
    return Status::done();
  });
}

napi_value irradianceCube(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan source, faces;
  int32_t sourceSize = 0, size = 0;
  if (!args.floats(source) || !args.int32(sourceSize) || !args.int32(size) || !args.floats(faces) ||
      !faceSize(args, sourceSize, "the source size") || !faceSize(args, size, "the face size") ||
      !cubeOf(args, source, sourceSize, "the source") || !cubeOf(args, faces, size, "the faces"))
    return nullptr;
  return args.start(
      [=](Reporter& r) { return bake::irradianceCube(texels(source), sourceSize, size, texelsOut(faces), r); });
}

napi_value dfgTable(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan table;
  int32_t size = 0, samples = 0;
  if (!args.int32(size) || !args.int32(samples) || !args.floats(table) ||
      !args.check(size >= 1 && size <= 4096, "the table size must be from 1 to 4096") ||
      !args.check(samples >= 1 && samples <= 1 << 20, "the samples must be from 1 to 1048576") ||
      !args.holds(table, 2 * static_cast<int64_t>(size) * size, "the table"))
    return nullptr;
  return args.start([=](Reporter& r) { return bake::dfgTable(size, samples, table.floats(), r); });
}

napi_value latLongFromCube(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan faces, map;
  int32_t size = 0, width = 0, height = 0;
  if (!args.floats(faces) || !args.int32(size) || !args.int32(width) || !args.int32(height) || !args.floats(map) ||
      !faceSize(args, size, "the face size") || !cubeOf(args, faces, size, "the faces") ||
      !mapOf(args, map, width, height, "the map"))
    return nullptr;
  return args.start(
      [=](Reporter& r) { return bake::latLongFromCube(texels(faces), size, width, height, texelsOut(map), r); });
}

// A panorama and the sources found in it, the first arguments of every
// source operation.
struct SourcedPanorama {
  BufferSpan texels, sources;
  int32_t width = 0, height = 0;

  bool read(Args& args) {
    return args.floats(texels) && args.int32(width) && args.int32(height) && args.floats(sources) &&
           mapOf(args, texels, width, height, "the panorama") && args.holds(sources, SOURCES_FLOATS, "the sources");
  }
  // Sources as findSources writes them: a count it allows, unit centres,
  // caps of at most 10 degrees, finite surroundings.
  bool sound(Args& args) const {
    const float* f = sources.floats();
    bool ok = f[0] >= 0 && f[0] <= bake::MAX_SOURCES && f[0] == std::floor(f[0]);
    for (int k = 0; ok && k < static_cast<int>(f[0]); ++k) {
      const float* s = f + 1 + k * SOURCE_FLOATS;
      ok = std::fabs(std::hypot(s[0], s[1], s[2]) - 1.0) < 1e-3 && s[3] > 0.0f && s[3] < 0.18f && std::isfinite(s[4]) &&
           std::isfinite(s[5]) && std::isfinite(s[6]);
    }
    return args.check(ok, "the sources must be as findSources wrote them");
  }
  bake::Panorama panorama() const { return {static_cast<const Rgb*>(texels.data), width, height}; }
};

napi_value cubeFromPanorama(napi_env env, napi_callback_info info) {
  Args args(env, info);
  SourcedPanorama in;
  BufferSpan faces;
  int32_t size = 0;
  if (!in.read(args) || !in.sound(args) || !args.int32(size) || !args.floats(faces) ||
      !faceSize(args, size, "the face size") || !cubeOf(args, faces, size, "the faces"))
    return nullptr;
  return args.start([=](Reporter& r) {
    return bake::cubeFromPanorama(in.panorama(), unpackSources(in.sources.floats()), size, texelsOut(faces), r);
  });
}

napi_value findSources(napi_env env, napi_callback_info info) {
  Args args(env, info);
  SourcedPanorama in;
  if (!in.read(args)) return nullptr;
  return args.start([=](Reporter&) {
    packSources(bake::findCompactSources(in.panorama()), in.sources.floats());
    return Status::done();
  });
}

// kernel: 0 the footprint mean, 1 GGX at `roughness`, 2 the cosine (E / pi).
napi_value addSources(napi_env env, napi_callback_info info) {
  Args args(env, info);
  SourcedPanorama in;
  BufferSpan faces;
  int32_t kernel = 0, size = 0;
  float roughness = 0.0f;
  if (!in.read(args) || !in.sound(args) || !args.int32(kernel) || !args.real(roughness) || !args.int32(size) ||
      !args.floats(faces) || !faceSize(args, size, "the face size") || !cubeOf(args, faces, size, "the faces") ||
      !args.check(kernel >= 0 && kernel <= 2, "the kernel must be 0, 1 or 2") ||
      !args.check(roughness >= 0.0f && roughness <= 1.0f, "the roughness must be from 0 to 1"))
    return nullptr;
  const auto kind = static_cast<bake::SourceKernel>(kernel);
  return args.start([=](Reporter& r) {
    return bake::addSources(in.panorama(), unpackSources(in.sources.floats()), kind, roughness, size, texelsOut(faces),
                            r);
  });
}

napi_value addSourcesSH9(napi_env env, napi_callback_info info) {
  Args args(env, info);
  SourcedPanorama in;
  BufferSpan radiance, irradiance;
  if (!in.read(args) || !in.sound(args) || !args.floats(radiance) || !args.floats(irradiance) ||
      !args.holds(radiance, 27, "radiance") || !args.holds(irradiance, 27, "irradiance"))
    return nullptr;
  return args.start([=](Reporter&) {
    bake::addSourcesSH9(in.panorama(), unpackSources(in.sources.floats()), radiance.floats());
    bake::irradianceSH9(radiance.floats(), irradiance.floats());
    return Status::done();
  });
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
      {"cubeFromPanorama", nullptr, cubeFromPanorama, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"downsampleCube", nullptr, downsampleCube, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"filterSpecular", nullptr, filterSpecular, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"projectSH9", nullptr, projectSH9, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"irradianceCube", nullptr, irradianceCube, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"dfgTable", nullptr, dfgTable, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"latLongFromCube", nullptr, latLongFromCube, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"findSources", nullptr, findSources, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"addSources", nullptr, addSources, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"addSourcesSH9", nullptr, addSourcesSH9, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"bake", nullptr, bakeJob, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"bakeSteps", nullptr, bakeSteps, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"decodeRgbe", nullptr, decodeRgbe, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"encodeRgbe", nullptr, encodeRgbe, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"packTexels", nullptr, packTexels, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"previewTile", nullptr, previewTile, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"lockFolder", nullptr, lockFolder, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"exchange", nullptr, exchange, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
  };
  napi_define_properties(env, exports, sizeof operations / sizeof operations[0], operations);
  return exports;
}

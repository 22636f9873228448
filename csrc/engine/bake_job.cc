/*
 * Gives JavaScript two bakes, each through a pair of entry points: one starts the bake as a task,
 * the other answers at once with its steps, worked out from the sizes and settings without any
 * texels. Settings arrive as one object and pass their type and range checks before a task starts.
 * The bake writes into a result that the operation and the settling callback share, and the
 * callback turns it into plain JavaScript objects. Large arrays are moved out on the way, so a
 * result can be converted only once.
 */
#include "engine/bake_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bake/encodings/preview.h"
#include "bake/encodings/texels.h"
#include "bake/jobs/exact_job.h"
#include "bake/jobs/job.h"
#include "engine/args.h"
#include "engine/values.h"

namespace glowsift::engine {
namespace {

napi_value tripleOf(napi_env env, float x, float y, float z) { return floatsOf(env, std::vector<float>{x, y, z}); }

// The compact sources as JavaScript reads them (lib/plan/sources.js): what
// a directional light needs of each.
napi_value sourcesOf(napi_env env, const std::vector<bake::CompactSource>& sources) {
  // The array gets its length up front and is filled by index; with no sources JavaScript receives
  // an empty array, not null.
  napi_value list;
  napi_create_array_with_length(env, sources.size(), &list);
  for (size_t k = 0; k < sources.size(); ++k) {
    const bake::CompactSource& s = sources[k];
    napi_set_element(env, list, k,
                     objectOf(env, {{"direction", tripleOf(env, s.direction.x, s.direction.y, s.direction.z)},
                                    {"irradiance", tripleOf(env, s.irradiance.r, s.irradiance.g, s.irradiance.b)},
                                    {"solidAngle", numberOf(env, s.solidAngle)},
                                    {"angularDiameter", numberOf(env, s.angularDiameter)}}));
  }
  return list;
}

napi_value mapOf(napi_env env, bake::BakedMap& map) {
  // The two texel arrays are moved, which is why `map` is not const: afterwards it still has its
  // size and roughness but no longer its texels.
  return objectOf(env, {{"size", numberOf(env, map.size)},
                        {"roughness", numberOf(env, map.roughness)},
                        {"faces", floatsOf(env, std::move(map.faces))},
                        {"latLong", floatsOf(env, std::move(map.latLong))}});
}

napi_value texelsOf(napi_env env, bake::EncodedTexels& t) {
  // The byte arrays are moved out of `t`. The three saturation values are cast to double because
  // that is what a JavaScript number is; whole values stay exact up to 2^53.
  return objectOf(env, {{"levelScanlines", listOf(env, t.levelScanlines)},
                        {"irradianceScanlines", bytesOf(env, std::move(t.irradianceScanlines))},
                        {"specularLevels", listOf(env, t.specularLevels)},
                        {"irradianceLevel", bytesOf(env, std::move(t.irradianceLevel))},
                        {"dfgLevel", bytesOf(env, std::move(t.dfgLevel))},
                        {"threeLevels", listOf(env, t.threeLevels)},
                        {"babylonFaces", listOf(env, t.babylonFaces)},
                        {"babylonIrradiance", listOf(env, t.babylonIrradiance)},
                        {"babylonIrradianceSize", numberOf(env, t.babylonIrradianceSize)},
                        {"threeSaturated", numberOf(env, static_cast<double>(t.threeSaturated))},
                        {"specularSaturated", numberOf(env, static_cast<double>(t.specularSaturated))},
                        {"irradianceSaturated", numberOf(env, static_cast<double>(t.irradianceSaturated))},
                        {"previewTiles", listOf(env, t.previewTiles)}});
}

// [{ label, cost }, ...] of a job's steps.
napi_value stepsListOf(napi_env env, const std::vector<bake::BakeStep>& steps) {
  napi_value list;
  napi_create_array_with_length(env, steps.size(), &list);
  for (size_t k = 0; k < steps.size(); ++k) {
    napi_value label;
    // The length is passed explicitly, so the label is taken whole without a search for its
    // terminator.
    napi_create_string_utf8(env, steps[k].label.c_str(), steps[k].label.size(), &label);
    napi_set_element(env, list, k, objectOf(env, {{"label", label}, {"cost", numberOf(env, steps[k].cost)}}));
  }
  return list;
}

// [{ size, roughness }, ...] of a renderer's chain; its texels are in the files'.
napi_value chainOf(napi_env env, const std::vector<bake::BakedMap>& maps) {
  napi_value list;
  napi_create_array_with_length(env, maps.size(), &list);
  for (size_t m = 0; m < maps.size(); ++m)
    napi_set_element(
        env, list, m,
        objectOf(env, {{"size", numberOf(env, maps[m].size)}, {"roughness", numberOf(env, maps[m].roughness)}}));
  return list;
}

// Everything the job made, its arrays handed over to JavaScript.
napi_value resultOf(napi_env env, bake::BakeResult& r) {
  napi_value levels;
  napi_create_array_with_length(env, r.levels.size(), &levels);
  for (size_t k = 0; k < r.levels.size(); ++k) napi_set_element(env, levels, k, mapOf(env, r.levels[k]));
  // The SH members are plain arrays inside the result, so their 27 floats are copied into vectors
  // for floatsOf, while dfg and the step times are vectors already and are moved. `r` is spent
  // after this.
  return objectOf(env, {{"sources", sourcesOf(env, r.lights)},
                        {"levels", levels},
                        {"irradiance", mapOf(env, r.irradiance)},
                        {"threeLevels", chainOf(env, r.threeLevels)},
                        {"babylonLevels", chainOf(env, r.babylonLevels)},
                        {"shRadiance", floatsOf(env, std::vector<float>(r.shRadiance, r.shRadiance + 27))},
                        {"shIrradiance", floatsOf(env, std::vector<float>(r.shIrradiance, r.shIrradiance + 27))},
                        {"dfg", floatsOf(env, std::move(r.dfg))},
                        {"texels", texelsOf(env, r.texels)},
                        {"stepMilliseconds", doublesOf(env, std::move(r.stepMilliseconds))}});
}

napi_value latLongOf(napi_env env, bake::LatLongMap& map) {
  return objectOf(env, {{"width", numberOf(env, map.width)},
                        {"height", numberOf(env, map.height)},
                        {"data", floatsOf(env, std::move(map.texels))}});
}

napi_value exportCubeOf(napi_env env, bake::ExportCube& cube) {
  return objectOf(env, {{"level", numberOf(env, cube.level)},
                        {"size", numberOf(env, cube.size)},
                        {"faces", floatsOf(env, std::move(cube.faces))}});
}

napi_value exactResultOf(napi_env env, bake::ExactResult& r) {
  napi_value levels, cubes;
  napi_create_array_with_length(env, r.levels.size(), &levels);
  for (size_t k = 0; k < r.levels.size(); ++k) napi_set_element(env, levels, k, latLongOf(env, r.levels[k]));
  // The cubes are counted on their own, not by the number of levels. Each one carries its level
  // number, so a reader should match on that and not on the position in the list.
  napi_create_array_with_length(env, r.specularCubes.size(), &cubes);
  for (size_t k = 0; k < r.specularCubes.size(); ++k)
    napi_set_element(env, cubes, k, exportCubeOf(env, r.specularCubes[k]));
  // An irradiance cube of size 0 means that none was made; JavaScript then gets null for it
  // instead of an object with empty faces.
  napi_value none;
  napi_get_null(env, &none);
  return objectOf(env, {{"sources", sourcesOf(env, r.lights)},
                        {"working", latLongOf(env, r.working)},
                        {"levels", levels},
                        {"irradiance", latLongOf(env, r.irradiance)},
                        {"coefficients", floatsOf(env, std::vector<float>(r.coefficients, r.coefficients + 27))},
                        {"matrices", floatsOf(env, std::vector<float>(r.matrices, r.matrices + 48))},
                        {"reconstruction", latLongOf(env, r.reconstruction)},
                        {"specularCubes", cubes},
                        {"irradianceCube", r.irradianceCube.size > 0 ? exportCubeOf(env, r.irradianceCube) : none},
                        {"threeLevels", chainOf(env, r.threeLevels)},
                        {"babylonLevels", chainOf(env, r.babylonLevels)},
                        {"dfg", floatsOf(env, std::move(r.dfg))},
                        {"texels", texelsOf(env, r.texels)},
                        {"stepMilliseconds", doublesOf(env, std::move(r.stepMilliseconds))}});
}

// What of the files each job makes, by name: any file's texels (`files`)
// and each renderer's chain.
template <typename Settings>
bool readFileParts(Args& args, napi_value from, Settings& settings) {
  // A template because both settings types name these three members alike; the type of each member
  // picks the overload of field(). The chain stops at the first bad field, whose error has been
  // thrown by then.
  return args.field(from, "files", settings.files) && args.field(from, "threeChain", settings.threeChain) &&
         args.field(from, "babylonChain", settings.babylonChain);
}

// The texels' channel type from the settings' `format` (0 half, 1 float,
// 2 E5B9G9R9, 3 B10G11R11).
bool readFormat(Args& args, napi_value from, bake::ChannelType& format) {
  int32_t index = 0;
  if (!args.field(from, "format", index)) return false;
  // Clamped before the cast so that `format` always holds one of the four listed types, even on
  // refusal: an index of 7 stores 3, and the check below, which looks at the unclamped index, then
  // throws.
  format = static_cast<bake::ChannelType>(std::clamp(index, 0, 3));
  return args.check(index >= 0 && index <= 3, "the format must be 0 (half), 1 (float), 2 (E5B9G9R9) or 3 (B10G11R11)");
}

// The exact bake's settings, an object of named fields, each checked.
bool readExactSettings(Args& args, bake::ExactSettings& settings) {
  napi_value from = nullptr;
  // All fields are read before any range is tested, so a field of the wrong type is reported ahead
  // of a value out of range. Each field is required.
  if (!args.object(from) || !args.field(from, "size", settings.size) || !args.field(from, "levels", settings.levels) ||
      !args.field(from, "irradianceSize", settings.irradianceSize) || !readFormat(args, from, settings.format) ||
      !readFileParts(args, from, settings))
    return false;
  // The size need not be a power of two here, unlike in the default bake: 6 passes. Whether the
  // sizes can be halved as planned depends on the panorama too, so the entry points find that out
  // through exactSizes().
  return args.check(settings.size >= 2 && settings.size <= 1 << 15, "the size must be from 2 to 32768") &&
         args.check(settings.levels >= 1 && settings.levels <= 16, "the levels must be from 1 to 16") &&
         args.check(settings.irradianceSize >= 2 && settings.irradianceSize <= 1 << 15,
                    "the irradiance size must be from 2 to 32768");
}

// The default bake's settings, an object of named fields, each checked.
bool readSettings(Args& args, bake::BakeSettings& settings) {
  napi_value from = nullptr;
  if (!args.object(from) || !args.field(from, "size", settings.size) || !args.field(from, "levels", settings.levels) ||
      !args.field(from, "samples", settings.samples) || !readFormat(args, from, settings.format) ||
      !args.field(from, "splitSun", settings.splitSun) || !readFileParts(args, from, settings) ||
      !args.field(from, "levelsPastMirror", settings.levelsPastMirror) ||
      !args.field(from, "latLongMaps", settings.latLongMaps))
    return false;
  // A power of two shares no bit with the number below it: 256 & 255 is 0, but 300 & 299 is 296.
  // The lower bound must stay, since 0 would pass that test. The range of the levels is tested
  // before the shift that uses it. With a size of 256, 9 levels end at 256 >> 8 = 1 and are
  // accepted, while a tenth would reach 0.
  return args.check(settings.size >= 1 && settings.size <= 4096 && (settings.size & (settings.size - 1)) == 0,
                    "the size must be a power of two from 1 to 4096") &&
         args.check(settings.levels >= 1 && settings.levels <= 16 && (settings.size >> (settings.levels - 1)) >= 1,
                    "the levels must be from 1 to 16, and the size must halve that many times less one") &&
         args.check(settings.samples >= 1 && settings.samples <= 1 << 16, "the samples must be from 1 to 65536");
}

}  // namespace

napi_value bakeJob(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan panorama;
  int32_t width = 0, height = 0;
  bake::BakeSettings settings;
  // The JavaScript signature is panorama, width, height, settings, then the control object that
  // start() reads. The qualified name picks the size check of args.h over the mapOf above, which
  // builds an object. Returning null leaves the exception already thrown to reach the caller.
  if (!args.floats(panorama) || !args.int32(width) || !args.int32(height) ||
      !engine::mapOf(args, panorama, width, height, "the panorama") || !readSettings(args, settings))
    return nullptr;
  // On the heap and shared because this function may return before the bake has run; the two
  // lambdas keep the result alive until it has been converted.
  auto result = std::make_shared<bake::BakeResult>();
  // A view that owns no texels. Where the panorama was copied, the copy is still unfilled at this
  // point, so nothing may read through `map` before start().
  const bake::Panorama map{texels(panorama), width, height};
  // Captured by value, as the locals are gone once this call returns; the storage behind `map` is
  // kept by what start() passes to the task.
  return args.start([=](Reporter& r) { return bake::bake(map, settings, *result, r); },
                    [result](napi_env env) { return resultOf(env, *result); });
}

napi_value bakeSteps(napi_env env, napi_callback_info info) {
  Args args(env, info);
  int32_t width = 0, height = 0;
  bake::BakeSettings settings;
  // The settings go through the same reader as in bakeJob, so both refuse the same ones. No task
  // is started: the list is made on the calling thread and returned directly.
  if (!args.int32(width) || !args.int32(height) || !readSettings(args, settings)) return nullptr;
  return stepsListOf(env, bake::bakeSteps(width, height, settings));
}

napi_value bakeExactJob(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan panorama;
  int32_t width = 0, height = 0;
  bake::ExactSettings settings;
  // The order matters: exactSizes() is reached only once the sides are known to be positive and
  // the settings in range. A plan that would halve an odd side is refused here, before anything is
  // allocated for the result.
  if (!args.floats(panorama) || !args.int32(width) || !args.int32(height) ||
      !engine::mapOf(args, panorama, width, height, "the panorama") || !readExactSettings(args, settings) ||
      !args.check(bake::exactSizes(width, height, settings).odd.chain == bake::HalvingChain::NONE,
                  "the plan halves a map with an odd side (see exactSteps)"))
    return nullptr;
  auto result = std::make_shared<bake::ExactResult>();
  const bake::Panorama map{texels(panorama), width, height};
  // Same ownership as in bakeJob: the operation fills `result`, and the settling callback empties
  // it into JavaScript objects.
  return args.start([=](Reporter& r) { return bake::bakeExact(map, settings, *result, r); },
                    [result](napi_env env) { return exactResultOf(env, *result); });
}

napi_value exactSteps(napi_env env, napi_callback_info info) {
  Args args(env, info);
  int32_t width = 0, height = 0;
  bake::ExactSettings settings;
  // With no panorama to measure, the sides are tested directly; bakeExactJob gets the same test
  // from the map check.
  if (!args.int32(width) || !args.int32(height) || !readExactSettings(args, settings) ||
      !args.check(width >= 1 && height >= 1, "the width and height must be positive"))
    return nullptr;
  const bake::ExactSizes sizes = bake::exactSizes(width, height, settings);
  const bake::OddHalving& odd = sizes.odd;
  // An odd side is an answer here, not an error: the object returned has `odd` as its only field,
  // telling which chain meets it, at what level and at what size. Callers must look for that field
  // before they read `steps`, whereas bakeExactJob throws for the same input.
  if (odd.chain != bake::HalvingChain::NONE) {
    static const char* const CHAINS[] = {"none", "working", "level", "irradiance"};
    napi_value chain;
    // The name is looked up by the enumerator's numeric value, so CHAINS must keep the order of
    // HalvingChain and grow with it.
    napi_create_string_utf8(env, CHAINS[static_cast<int>(odd.chain)], NAPI_AUTO_LENGTH, &chain);
    return objectOf(env, {{"odd", objectOf(env, {{"chain", chain},
                                                 {"level", numberOf(env, odd.level)},
                                                 {"width", numberOf(env, odd.width)},
                                                 {"height", numberOf(env, odd.height)}})}});
  }
  // Each map's size, and the face of the cube getCubmap makes of it (0: none).
  const auto sizeOf = [env](const bake::MapSize& size) {
    // The face size follows from the width alone; the height plays no part in it.
    return objectOf(env, {{"width", numberOf(env, size.width)},
                          {"height", numberOf(env, size.height)},
                          {"faceSize", numberOf(env, bake::exportFaceSize(size.width))}});
  };
  napi_value levels;
  napi_create_array_with_length(env, sizes.levels.size(), &levels);
  for (size_t k = 0; k < sizes.levels.size(); ++k) napi_set_element(env, levels, k, sizeOf(sizes.levels[k]));
  // Reached only when no side to be halved is odd. The steps come from the same sides and settings
  // as the sizes beside them, so the two describe one plan.
  return objectOf(env, {{"steps", stepsListOf(env, bake::exactSteps(width, height, settings))},
                        {"working", sizeOf(sizes.working)},
                        {"levels", levels},
                        {"irradiance", sizeOf(sizes.irradiance)},
                        {"chainFace", numberOf(env, sizes.chainFace)}});
}

}  // namespace glowsift::engine

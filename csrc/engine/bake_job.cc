#include "engine/bake_job.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bake/job.h"
#include "bake/preview.h"
#include "bake/rgbe.h"
#include "bake/texels.h"
#include "engine/args.h"

namespace glowsift::engine {
namespace {

// A typed array over `values`, which it then owns: the memory is handed
// over, not copied, where the host allows it. Null when the host makes
// nothing (a worker that is being torn down).
template <typename Vector>
napi_value handedOver(napi_env env, Vector&& values, napi_typedarray_type kind, size_t elementBytes) {
  const size_t bytes = values.size() * sizeof(values[0]);
  auto owned = std::make_unique<std::decay_t<Vector>>(std::move(values));
  napi_value buffer = nullptr;
  const auto release = [](napi_env, void*, void* hint) { delete static_cast<std::decay_t<Vector>*>(hint); };
  if (bytes > 0 &&
      napi_create_external_arraybuffer(env, owned->data(), bytes, release, owned.get(), &buffer) == napi_ok) {
    owned.release();
  } else {
    void* data = nullptr;
    if (napi_create_arraybuffer(env, bytes, &data, &buffer) != napi_ok) return nullptr;
    if (bytes > 0) std::memcpy(data, owned->data(), bytes);
  }
  napi_value array = nullptr;
  napi_create_typedarray(env, kind, bytes / elementBytes, buffer, 0, &array);
  return array;
}

napi_value floatsOf(napi_env env, bake::Texels&& texels) {
  return handedOver(env, std::move(texels), napi_float32_array, sizeof(float));
}
napi_value floatsOf(napi_env env, std::vector<float>&& values) {
  return handedOver(env, std::move(values), napi_float32_array, sizeof(float));
}
napi_value bytesOf(napi_env env, bake::Bytes&& bytes) { return handedOver(env, std::move(bytes), napi_uint8_array, 1); }

napi_value numberOf(napi_env env, double value) {
  napi_value number;
  napi_create_double(env, value, &number);
  return number;
}

napi_value listOf(napi_env env, std::vector<bake::Bytes>& items) {
  napi_value list;
  napi_create_array_with_length(env, items.size(), &list);
  for (size_t k = 0; k < items.size(); ++k) napi_set_element(env, list, k, bytesOf(env, std::move(items[k])));
  return list;
}

void set(napi_env env, napi_value object, const char* name, napi_value value) {
  napi_set_named_property(env, object, name, value);
}

napi_value objectOf(napi_env env, std::initializer_list<std::pair<const char*, napi_value>> fields) {
  napi_value object;
  napi_create_object(env, &object);
  for (const auto& [name, value] : fields) set(env, object, name, value);
  return object;
}

napi_value mapOf(napi_env env, bake::BakedMap& map) {
  return objectOf(env, {{"size", numberOf(env, map.size)},
                        {"roughness", numberOf(env, map.roughness)},
                        {"faces", floatsOf(env, std::move(map.faces))},
                        {"latLong", floatsOf(env, std::move(map.latLong))}});
}

napi_value texelsOf(napi_env env, bake::EncodedTexels& t) {
  return objectOf(env, {{"levelScanlines", listOf(env, t.levelScanlines)},
                        {"irradianceScanlines", bytesOf(env, std::move(t.irradianceScanlines))},
                        {"specularLevels", listOf(env, t.specularLevels)},
                        {"irradianceLevel", bytesOf(env, std::move(t.irradianceLevel))},
                        {"dfgLevel", bytesOf(env, std::move(t.dfgLevel))},
                        {"specularSaturated", numberOf(env, static_cast<double>(t.specularSaturated))},
                        {"irradianceSaturated", numberOf(env, static_cast<double>(t.irradianceSaturated))},
                        {"previewTiles", listOf(env, t.previewTiles)}});
}

// Everything the job made, its arrays handed over to JavaScript.
napi_value resultOf(napi_env env, bake::BakeResult& r) {
  std::vector<float> sources(SOURCES_FLOATS);
  packSources(r.sources, sources.data());
  napi_value levels;
  napi_create_array_with_length(env, r.levels.size(), &levels);
  for (size_t k = 0; k < r.levels.size(); ++k) napi_set_element(env, levels, k, mapOf(env, r.levels[k]));
  return objectOf(env, {{"sources", floatsOf(env, std::move(sources))},
                        {"levels", levels},
                        {"irradiance", mapOf(env, r.irradiance)},
                        {"shRadiance", floatsOf(env, std::vector<float>(r.shRadiance, r.shRadiance + 27))},
                        {"shIrradiance", floatsOf(env, std::vector<float>(r.shIrradiance, r.shIrradiance + 27))},
                        {"dfg", floatsOf(env, std::move(r.dfg))},
                        {"texels", texelsOf(env, r.texels)},
                        {"stepMilliseconds", handedOver(env, std::move(r.stepMilliseconds), napi_float64_array, 8)}});
}

// The spec's arguments, in order, each checked.
bool readSpec(Args& args, bake::BakeSpec& spec) {
  int32_t format = 0, splitSun = 0, files = 0;
  if (!args.int32(spec.size) || !args.int32(spec.levels) || !args.int32(spec.samples) || !args.int32(format) ||
      !args.int32(splitSun) || !args.int32(files))
    return false;
  spec.format = format == 1 ? bake::ChannelType::FLOAT : bake::ChannelType::HALF;
  spec.splitSun = splitSun != 0;
  spec.files = files != 0;
  return args.check(spec.size >= 1 && spec.size <= 4096 && (spec.size & (spec.size - 1)) == 0,
                    "the size must be a power of two from 1 to 4096") &&
         args.check(spec.levels >= 1 && spec.levels <= 16 && (spec.size >> (spec.levels - 1)) >= 1,
                    "the levels must be from 1 to 16, and the size must halve that many times less one") &&
         args.check(spec.samples >= 1 && spec.samples <= 1 << 16, "the samples must be from 1 to 65536") &&
         args.check(format == 0 || format == 1, "the format must be 0 (half) or 1 (float)");
}

}  // namespace

napi_value bakeJob(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan panorama;
  int32_t width = 0, height = 0;
  bake::BakeSpec spec;
  if (!args.floats(panorama) || !args.int32(width) || !args.int32(height) ||
      !engine::mapOf(args, panorama, width, height, "the panorama") || !readSpec(args, spec))
    return nullptr;
  auto result = std::make_shared<bake::BakeResult>();
  const bake::Panorama map{texels(panorama), width, height};
  return args.start([=](Reporter& r) { return bake::bake(map, spec, *result, r); },
                    [result](napi_env env) { return resultOf(env, *result); });
}

napi_value bakeSteps(napi_env env, napi_callback_info info) {
  Args args(env, info);
  int32_t width = 0, height = 0;
  bake::BakeSpec spec;
  if (!args.int32(width) || !args.int32(height) || !readSpec(args, spec)) return nullptr;
  const std::vector<bake::BakeStep> steps = bake::bakeSteps(width, height, spec);
  napi_value list;
  napi_create_array_with_length(env, steps.size(), &list);
  for (size_t k = 0; k < steps.size(); ++k) {
    napi_value label;
    napi_create_string_utf8(env, steps[k].label.c_str(), steps[k].label.size(), &label);
    napi_set_element(env, list, k, objectOf(env, {{"label", label}, {"cost", numberOf(env, steps[k].cost)}}));
  }
  return list;
}

napi_value decodeRgbe(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan bytes, out;
  bake::RgbeLayout layout{};
  int32_t alongRows = 0, rowsDown = 0, columnsRight = 0;
  double exposure = 1;
  if (!args.bytes(bytes) || !args.int32(layout.width) || !args.int32(layout.height) || !args.int32(alongRows) ||
      !args.int32(rowsDown) || !args.int32(columnsRight) || !args.number(exposure) || !args.floats(out) ||
      !engine::mapOf(args, out, layout.width, layout.height, "the texels") ||
      !args.check(exposure > 0 && exposure < INFINITY, "the exposure must be a positive number"))
    return nullptr;
  layout.alongRows = alongRows != 0, layout.rowsDown = rowsDown != 0, layout.columnsRight = columnsRight != 0;
  const auto* data = static_cast<const uint8_t*>(bytes.data);
  const size_t size = static_cast<size_t>(args.elementsOf(bytes));
  auto lost = std::make_shared<int64_t>(0);
  return args.start(
      [=](Reporter& r) { return bake::decodeRgbe(data, size, layout, exposure, texelsOut(out), *lost, r); },
      [lost](napi_env env) { return numberOf(env, static_cast<double>(*lost)); });
}

napi_value encodeRgbe(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan map;
  int32_t width = 0, height = 0;
  if (!args.floats(map) || !args.int32(width) || !args.int32(height) ||
      !engine::mapOf(args, map, width, height, "the map"))
    return nullptr;
  auto scanlines = std::make_shared<bake::Bytes>();
  return args.start(
      [=](Reporter&) {
        bake::encodeRgbe(texels(map), width, height, *scanlines);
        return Status::done();
      },
      [scanlines](napi_env env) { return bytesOf(env, std::move(*scanlines)); });
}

napi_value packTexels(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan data, out;
  int32_t from = 0, channels = 0, type = 0;
  if (!args.floats(data) || !args.int32(from) || !args.int32(channels) || !args.int32(type) || !args.bytes(out) ||
      !args.check(from >= 1 && from <= 4 && channels >= 1 && channels <= 4, "from and channels must be 1 to 4") ||
      !args.check(type == 0 || type == 1, "the type must be 0 (half) or 1 (float)"))
    return nullptr;
  const int64_t count = args.elementsOf(data) / from;
  if (!args.holds(out, count * channels * (type == 0 ? 2 : 4), "the bytes")) return nullptr;
  auto saturated = std::make_shared<int64_t>(0);
  const auto kind = type == 0 ? bake::ChannelType::HALF : bake::ChannelType::FLOAT;
  return args.start(
      [=](Reporter&) {
        *saturated = bake::packTexels(data.floats(), count, from, channels, kind, static_cast<uint8_t*>(out.data));
        return Status::done();
      },
      [saturated](napi_env env) { return numberOf(env, static_cast<double>(*saturated)); });
}

napi_value previewTile(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan map, pixels;
  int32_t width = 0, height = 0;
  if (!args.floats(map) || !args.int32(width) || !args.int32(height) || !args.bytes(pixels) ||
      !engine::mapOf(args, map, width, height, "the map") ||
      !args.holds(pixels, 3 * bake::TILE_WIDTH * bake::TILE_HEIGHT, "the pixels"))
    return nullptr;
  return args.start([=](Reporter&) {
    bake::previewTile(texels(map), width, height, static_cast<uint8_t*>(pixels.data));
    return Status::done();
  });
}

}  // namespace glowsift::engine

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

constexpr size_t MAX_ARGS = 10;

// Reads a call's arguments in order, one helper per kind; a wrong one throws
// a TypeError naming its position. The last argument is the control object.
class Args {
 public:
  Args(napi_env env, napi_callback_info info) : env_(env) {
    napi_get_cb_info(env, info, &count_, values_, nullptr, nullptr);
    // The count is the call's own, which may be more than was read.
    count_ = std::min(count_, MAX_ARGS);
  }

  // A Float32Array: its own elements, from its offset.
  bool floats(BufferSpan& out) { return floatsOf(next(), out) || fail("a Float32Array"); }

  napi_value start(Task::Operation operation) { return Task::start(env_, next(), kept_, std::move(operation)); }

  // An array of Float32Arrays.
  bool floatsList(std::vector<BufferSpan>& out) {
    napi_value list = next();
    bool isArray = false;
    uint32_t length = 0;
    if (napi_is_array(env_, list, &isArray) != napi_ok || !isArray ||
        napi_get_array_length(env_, list, &length) != napi_ok)
      return fail("an array of Float32Arrays");
    for (uint32_t k = 0; k < length; ++k) {
      napi_value item;
      napi_get_element(env_, list, k, &item);
      BufferSpan span;
      if (!floatsOf(item, span)) return fail("an array of Float32Arrays");
      out.push_back(span);
    }
    return true;
  }

  bool int32(int32_t& out) {
    napi_value value = next();
    return napi_get_value_int32(env_, value, &out) == napi_ok || fail("a number");
  }

  // Whether `span` holds at least `floats` floats; a RangeError naming
  // `what` when it does not.
  bool holds(const BufferSpan& span, int64_t floats, const char* what) {
    const int64_t has = elementsOf(span);
    return check(has >= floats,
                 std::string(what) + " must hold " + std::to_string(floats) + " floats, has " + std::to_string(has));
  }

  // A RangeError with `message` unless `ok`.
  bool check(bool ok, const std::string& message) {
    if (!ok) napi_throw_range_error(env_, nullptr, ("glowsift engine: " + message).c_str());
    return ok;
  }

  bool real(float& out) {
    double number;
    if (napi_get_value_double(env_, next(), &number) != napi_ok) return fail("a number");
    out = static_cast<float>(number);
    return true;
  }

 private:
  bool floatsOf(napi_value value, BufferSpan& out) {
    size_t length = 0;
    void* data = nullptr;
    if (!typedArrayOf(env_, value, napi_float32_array, &data, &length)) return false;
    const size_t bytes = length * sizeof(float);
    out = {data, bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes)};
    kept_.push_back(value);
    elements_.push_back({data, static_cast<int64_t>(length)});
    return true;
  }

  // The element count of an array read before (a span's own length saturates at 2 GiB).
  int64_t elementsOf(const BufferSpan& span) const {
    for (const auto& [data, count] : elements_)
      if (data == span.data) return count;
    return 0;
  }

  napi_value next() {
    napi_value value = nullptr;
    if (index_ < count_)
      value = values_[index_];
    else
      napi_get_undefined(env_, &value);
    ++index_;
    return value;
  }

  bool fail(const char* expected) {
    const std::string message = "glowsift engine: argument " + std::to_string(index_ - 1) + " must be " + expected;
    napi_throw_type_error(env_, nullptr, message.c_str());
    return false;
  }

  napi_env env_;
  size_t count_ = MAX_ARGS;
  napi_value values_[MAX_ARGS]{};
  size_t index_ = 0;
  std::vector<napi_value> kept_;
  std::vector<std::pair<void*, int64_t>> elements_;
};

// The checks every bake kernel makes of its sizes, each a RangeError naming
// what is wrong: a face size, and an array of at least as many RGB texels
// as `texels`.
constexpr int32_t LARGEST_FACE = 1 << 15;
bool faceSize(Args& args, int32_t size, const char* what) {
  return args.check(size >= 1 && size <= LARGEST_FACE,
                    std::string(what) + " must be from 1 to " + std::to_string(LARGEST_FACE));
}
bool cubeOf(Args& args, const BufferSpan& faces, int32_t size, const char* what) {
  return args.holds(faces, 18 * static_cast<int64_t>(size) * size, what);
}
// A width x height map of RGB texels in `map`; the product checked before
// it is scaled, so that it cannot overflow.
bool mapOf(Args& args, const BufferSpan& map, int32_t width, int32_t height, const char* what) {
  return args.check(width >= 1 && height >= 1 && static_cast<int64_t>(width) * height <= int64_t{1} << 40,
                    std::string(what) + ": the width and height must be positive") &&
         args.holds(map, 3 * static_cast<int64_t>(width) * height, what);
}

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
const Rgb* texels(BufferSpan span) { return static_cast<const Rgb*>(span.data); }
Rgb* texelsOut(BufferSpan span) { return static_cast<Rgb*>(span.data); }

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

// Compact sources travel between operations as floats: their count, then
// SOURCE_FLOATS a source.
constexpr int SOURCE_FLOATS = 16;
constexpr int64_t SOURCES_FLOATS = 1 + bake::MAX_SOURCES * SOURCE_FLOATS;

void packSources(const std::vector<bake::CompactSource>& sources, float* out) {
  std::fill(out, out + SOURCES_FLOATS, 0.0f);
  out[0] = static_cast<float>(sources.size());
  for (size_t k = 0; k < sources.size(); ++k) {
    const bake::CompactSource& s = sources[k];
    const float fields[SOURCE_FLOATS] = {s.centre.x,       s.centre.y,       s.centre.z,        s.capRadius,
                                         s.surroundings.r, s.surroundings.g, s.surroundings.b,  s.direction.x,
                                         s.direction.y,    s.direction.z,    s.irradiance.r,    s.irradiance.g,
                                         s.irradiance.b,   s.solidAngle,     s.angularDiameter, 0.0f};
    std::copy(fields, fields + SOURCE_FLOATS, out + 1 + k * SOURCE_FLOATS);
  }
}

std::vector<bake::CompactSource> unpackSources(const float* in) {
  std::vector<bake::CompactSource> sources;
  const int count = std::clamp(static_cast<int>(in[0]), 0, bake::MAX_SOURCES);
  for (int k = 0; k < count; ++k) {
    const float* f = in + 1 + k * SOURCE_FLOATS;
    sources.push_back(
        {{f[0], f[1], f[2]}, f[3], {f[4], f[5], f[6]}, {f[7], f[8], f[9]}, {f[10], f[11], f[12]}, f[13], f[14]});
  }
  return sources;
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
      {"lockFolder", nullptr, lockFolder, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"exchange", nullptr, exchange, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
  };
  napi_define_properties(env, exports, sizeof operations / sizeof operations[0], operations);
  return exports;
}

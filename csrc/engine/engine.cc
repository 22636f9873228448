// The engine module: the same core as the exports, loaded through Node-API
// (context-aware, so it serves the main thread and every worker), each
// operation run off the JavaScript thread and answered with a Promise. It
// never prints: progress arrives as numbers, refusals as rejections.
#include <string>
#include <vector>

#include "engine/task.h"
#include "filters/cube_face.h"
#include "filters/irradiance.h"
#include "filters/prefilter_specular.h"
#include "filters/reduce_level.h"
#include "sh/calc_sh9.h"
#include "sources/test_pattern.h"

namespace glowsift::engine {
namespace {

constexpr size_t MAX_ARGS = 8;

// Reads a call's arguments in order, one helper per kind; a wrong one throws
// a TypeError naming its position. The last argument is the control object.
class Args {
 public:
  Args(napi_env env, napi_callback_info info) : env_(env) {
    napi_get_cb_info(env, info, &count_, values_, nullptr, nullptr);
  }

  // A Float32Array: its own elements, from its offset.
  bool floats(BufferSpan& out) {
    napi_value value = next();
    napi_typedarray_type kind;
    size_t length = 0;
    void* data = nullptr;
    bool isTypedArray = false;
    napi_is_typedarray(env_, value, &isTypedArray);
    if (!isTypedArray || napi_get_typedarray_info(env_, value, &kind, &length, &data, nullptr, nullptr) != napi_ok ||
        kind != napi_float32_array)
      return fail("a Float32Array");
    const size_t bytes = length * sizeof(float);
    out = {data, bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes)};
    kept_.push_back(value);
    return true;
  }

  bool int32(int32_t& out) {
    napi_value value = next();
    return napi_get_value_int32(env_, value, &out) == napi_ok || fail("a number");
  }

  bool real(float& out) {
    double number;
    if (napi_get_value_double(env_, next(), &number) != napi_ok) return fail("a number");
    out = static_cast<float>(number);
    return true;
  }

  napi_value start(Task::Operation operation) { return Task::start(env_, next(), kept_, std::move(operation)); }

 private:
  napi_value next() {
    napi_value value = nullptr;
    if (index_ < count_) value = values_[index_];
    else napi_get_undefined(env_, &value);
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
};

napi_value prefilter(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan input, output;
  int32_t width = 0, height = 0;
  float roughness = 0.0f;
  if (!args.floats(input) || !args.int32(width) || !args.int32(height) || !args.real(roughness) ||
      !args.floats(output))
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

}  // namespace

napi_value exchange(napi_env env, napi_callback_info info);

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
      {"exchange", nullptr, exchange, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
  };
  napi_define_properties(env, exports, sizeof operations / sizeof operations[0], operations);
  return exports;
}

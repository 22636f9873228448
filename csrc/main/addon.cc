// Registration with the host and the exported handlers. This is the only
// code that sees V8: each handler reads its arguments in order and hands the
// plain values to the numeric core.
#include <node.h>

#include <tuple>

#include "common/say.h"
#include "filters/cube_face.h"
#include "filters/irradiance.h"
#include "filters/prefilter_specular.h"
#include "filters/reduce_level.h"
#include "main/args.h"
#include "sh/calc_sh9.h"
#include "sources/test_pattern.h"

namespace glowsift {
namespace {

using Callback = void (*)(const v8::FunctionCallbackInfo<v8::Value>&);

void prefilter(const v8::FunctionCallbackInfo<v8::Value>& info) {
  ArgReader args(info);
  BufferSpan inbuff, obuff;
  int32_t width, height;
  float roughness;
  if (!args.buffer(inbuff, "param %d error, need ArrayBuffer\n", 0) ||
      !args.int32(width, "param 2 error: width {number}\n") ||
      !args.int32(height, "param 3 error: height {number}\n") ||
      !args.floating(roughness, "param 4 error: roughness {number}\n") ||
      !args.buffer(obuff, "param 5 error: obuff {ArrayBuffer}\n"))
    return;
  prefilterSpecular(inbuff, width, height, roughness, obuff);
}

void prefilterDiff(const v8::FunctionCallbackInfo<v8::Value>& info) {
  ArgReader args(info);
  BufferSpan inbuff, obuff;
  int32_t width, height;
  if (!args.buffer(inbuff, "param 1 error:inbuff {ArrayBuffer}\n") ||
      !args.int32(width, "param 2 error: width {number}\n") ||
      !args.int32(height, "param 3 error: height {number}\n") ||
      !args.buffer(obuff, "param 4 error: obuff {ArrayBuffer}\n"))
    return;
  float scale = 1.0f;
  if (args.optionalFloating(scale)) say("scale=%f\n", static_cast<double>(scale));
  prefilterDiffuse(inbuff, width, height, obuff, scale);
}

void nextlevel(const v8::FunctionCallbackInfo<v8::Value>& info) {
  ArgReader args(info);
  BufferSpan ibuff, obuff;
  int32_t width, height;
  if (!args.buffer(ibuff, "param 0 error: ibuff {ArrayBuffer}\n") ||
      !args.truncated(width, "param 1 error: width {number}\n") ||
      !args.truncated(height, "param 2 error: height {number}\n") ||
      !args.buffer(obuff, "param 5 error: obuff {ArrayBuffer}\n"))
    return;
  reduceLevel(ibuff, width, height, obuff);
}

void getCubmap(const v8::FunctionCallbackInfo<v8::Value>& info) {
  ArgReader args(info);
  BufferSpan ibuff, obuff;
  int32_t width, height, dir;
  if (!args.buffer(ibuff, "param 0 error: ibuff {ArrayBuffer}\n") ||
      !args.truncated(width, "param 1 error: width {number}\n") ||
      !args.truncated(height, "param 2 error: height {number}\n") ||
      !args.truncated(dir, "param 3 error: dir{number}\n") ||
      !args.buffer(obuff, "param 5 error: obuff {ArrayBuffer}\n"))
    return;
  cubeFaceFromMap(ibuff, width, height, dir, obuff);
}

void calcSH9(const v8::FunctionCallbackInfo<v8::Value>& info) {
  ArgReader args(info);
  BufferSpan map, coefficients, matrices;
  int32_t width, height;
  if (!args.buffer(map, "param %d error, need ArrayBuffer\n", 0) ||
      !args.truncated(width, "param ##arg## error: width {number}\n") ||
      !args.truncated(height, "param ##arg## error: width {number}\n") ||
      !args.buffer(coefficients, "param %d error, need ArrayBuffer\n", 3) ||
      !args.buffer(matrices, "param %d error, need ArrayBuffer\n", 4))
    return;
  glowsift::calcSH9(map, width, height, coefficients, matrices);
}

void test1(const v8::FunctionCallbackInfo<v8::Value>& info) {
  ArgReader args(info);
  BufferSpan map;
  int32_t width, height;
  if (!args.buffer(map, "param %d error, need ArrayBuffer\n", 0) ||
      !args.truncated(width, "param 1 error: width {number}\n") ||
      !args.truncated(height, "param 2 error: height {number}\n"))
    return;
  renderTestEnvironment(map, width, height);
}

struct Export {
  const char* name;
  Callback callback;
};

constexpr Export EXPORTS[] = {
    {"prefilter", prefilter},
    {"prefilterDiff", prefilterDiff},
    {"nextlevel", nextlevel},
    {"getCubmap", getCubmap},
    {"calcSH9", calcSH9},
    {"test1", test1},
};

void addFunction(v8::Local<v8::Object> exports, const Export& entry) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Function> function =
      v8::FunctionTemplate::New(isolate, entry.callback, v8::Local<v8::Value>(),
                                v8::Local<v8::Signature>(), 0)
          ->GetFunction(context)
          .ToLocalChecked();
  v8::Local<v8::String> name =
      v8::String::NewFromUtf8(isolate, entry.name, v8::NewStringType::kNormal, -1).ToLocalChecked();
  function->SetName(name);
  std::ignore = exports->Set(context, name, function);
}

void InitModule(v8::Local<v8::Object> exports, v8::Local<v8::Value>, void*) {
  for (const Export& entry : EXPORTS) addFunction(exports, entry);
}

node::node_module addonModule = {
    NODE_MODULE_VERSION, 0, nullptr, __FILE__, InitModule, nullptr, "addon", nullptr, nullptr,
};

void registerAddon() { node_module_register(&addonModule); }

}  // namespace
}  // namespace glowsift

// The static initialiser: its pointer sits in the loader's table of
// initialisers, so the record reaches the host while the file is loaded.
#ifdef __APPLE__
#define GLOWSIFT_INIT_SECTION "__DATA,__mod_init_func"
#else
#define GLOWSIFT_INIT_SECTION ".init_array"
#endif
extern "C" {
__attribute__((used, section(GLOWSIFT_INIT_SECTION), visibility("default")))
void (*_register_addon_)(void) = glowsift::registerAddon;
}

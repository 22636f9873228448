// Registration with the host and the exported handlers. Each handler reads
// its arguments in order and hands the plain values to the numeric core,
// whose messages it prints.
#include <node.h>

#include <tuple>

#include "filters/cube_face.h"
#include "filters/irradiance.h"
#include "filters/prefilter_specular.h"
#include "filters/reduce_level.h"
#include "main/args.h"
#include "main/print_reporter.h"
#include "sh/calc_sh9.h"
#include "sources/test_pattern.h"

namespace glowsift {
namespace {

using Callback = void (*)(const v8::FunctionCallbackInfo<v8::Value>&);

using M = MessageId;

// Width and height go through int32() here, while the handlers using truncated() treat large
// values differently: 4294967300 becomes 4 here but INT32_MIN there.
void prefilter(const v8::FunctionCallbackInfo<v8::Value>& info) {
  PrintReporter out;
  ArgReader args(info, out);
  BufferSpan inbuff, obuff;
  int32_t width, height;
  float roughness;
  // The || chain stops at the first bad argument, leaving later variables unset, so the handler
  // must return before using them.
  if (!args.buffer(inbuff, M::PARAM_NEED_ARRAY_BUFFER, 0) || !args.int32(width, M::PARAM_WIDTH_2) ||
      !args.int32(height, M::PARAM_HEIGHT_3) || !args.floating(roughness, M::PARAM_ROUGHNESS_4) ||
      !args.buffer(obuff, M::PARAM_OBUFF_5))
    return;
  prefilterSpecular(inbuff, width, height, roughness, obuff, out);
}

void prefilterDiff(const v8::FunctionCallbackInfo<v8::Value>& info) {
  PrintReporter out;
  ArgReader args(info, out);
  BufferSpan inbuff, obuff;
  int32_t width, height;
  if (!args.buffer(inbuff, M::PARAM_INBUFF) || !args.int32(width, M::PARAM_WIDTH_2) ||
      !args.int32(height, M::PARAM_HEIGHT_3) || !args.buffer(obuff, M::PARAM_OBUFF_4))
    return;
  // The scale stays 1 when the fifth argument is absent or not a number, and it is printed only
  // when the caller gave one.
  float scale = 1.0f;
  if (args.optionalFloating(scale)) out.note({M::SCALE, {static_cast<double>(scale)}});
  prefilterDiffuse(inbuff, width, height, obuff, scale, out);
}

void nextlevel(const v8::FunctionCallbackInfo<v8::Value>& info) {
  PrintReporter out;
  ArgReader args(info, out);
  BufferSpan ibuff, obuff;
  int32_t width, height;
  // A NaN or out-of-range size arrives as INT32_MIN, for which reduceLevel writes no texels.
  if (!args.buffer(ibuff, M::PARAM_IBUFF) || !args.truncated(width, M::PARAM_WIDTH_1) ||
      !args.truncated(height, M::PARAM_HEIGHT_2) || !args.buffer(obuff, M::PARAM_OBUFF_5))
    return;
  reduceLevel(ibuff, width, height, obuff, out);
}

void getCubmap(const v8::FunctionCallbackInfo<v8::Value>& info) {
  PrintReporter out;
  ArgReader args(info, out);
  BufferSpan ibuff, obuff;
  int32_t width, height, dir;
  if (!args.buffer(ibuff, M::PARAM_IBUFF) || !args.truncated(width, M::PARAM_WIDTH_1) ||
      !args.truncated(height, M::PARAM_HEIGHT_2) || !args.truncated(dir, M::PARAM_DIR_3) ||
      !args.buffer(obuff, M::PARAM_OBUFF_5))
    return;
  cubeFaceFromMap(ibuff, width, height, dir, obuff, out);
}

void calcSH9(const v8::FunctionCallbackInfo<v8::Value>& info) {
  PrintReporter out;
  ArgReader args(info, out);
  BufferSpan map, coefficients, matrices;
  int32_t width, height;
  // The numbers 0, 3 and 4 are the buffers' zero-based argument positions, passed on for the
  // message.
  if (!args.buffer(map, M::PARAM_NEED_ARRAY_BUFFER, 0) || !args.truncated(width, M::PARAM_ARG_WIDTH) ||
      !args.truncated(height, M::PARAM_ARG_WIDTH) || !args.buffer(coefficients, M::PARAM_NEED_ARRAY_BUFFER, 3) ||
      !args.buffer(matrices, M::PARAM_NEED_ARRAY_BUFFER, 4))
    return;
  // The qualifier selects the core function rather than this handler of the same name.
  glowsift::calcSH9(map, width, height, coefficients, matrices, out);
}

void test1(const v8::FunctionCallbackInfo<v8::Value>& info) {
  PrintReporter out;
  ArgReader args(info, out);
  BufferSpan map;
  int32_t width, height;
  if (!args.buffer(map, M::PARAM_NEED_ARRAY_BUFFER, 0) || !args.truncated(width, M::PARAM_WIDTH_1) ||
      !args.truncated(height, M::PARAM_HEIGHT_2))
    return;
  renderTestEnvironment(map, width, height, out);
}

struct Export {
  const char* name;
  Callback callback;
};

// A handler is reachable from script only through its row here; the string becomes both the
// property name and the function's own name.
constexpr Export EXPORTS[] = {
    {"prefilter", prefilter}, {"prefilterDiff", prefilterDiff},
    {"nextlevel", nextlevel}, {"getCubmap", getCubmap},
    {"calcSH9", calcSH9},     {"test1", test1},
};

// The handle scope releases the local handles made for one entry when the call ends; the exports
// object keeps the function alive.
void addFunction(v8::Local<v8::Object> exports, const Export& entry) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // The empty signature accepts any receiver, and the final 0 is the `length` script sees,
  // whatever number of arguments the handler reads.
  v8::Local<v8::Function> function =
      v8::FunctionTemplate::New(isolate, entry.callback, v8::Local<v8::Value>(), v8::Local<v8::Signature>(), 0)
          ->GetFunction(context)
          .ToLocalChecked();
  // A length of -1 makes V8 measure the string itself, so the name must end in a NUL.
  v8::Local<v8::String> name =
      v8::String::NewFromUtf8(isolate, entry.name, v8::NewStringType::kNormal, -1).ToLocalChecked();
  function->SetName(name);
  std::ignore = exports->Set(context, name, function);
}

void InitModule(v8::Local<v8::Object> exports, v8::Local<v8::Value>, void*) {
  for (const Export& entry : EXPORTS) addFunction(exports, entry);
}

// The host keeps a pointer to this record and compares its version number with its own on loading,
// so the record needs static storage and must stay writable.
node::node_module addonModule = {
    NODE_MODULE_VERSION, 0, nullptr, __FILE__, InitModule, nullptr, "addon", nullptr, nullptr,
};

// Only hands over the record; the host calls InitModule later, once it has an exports object to
// fill.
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
// This is a pointer variable placed in the initialiser section, not a function. No code refers to
// it by name, so `used` tells the compiler to keep it.
__attribute__((used, section(GLOWSIFT_INIT_SECTION),
               visibility("default"))) void (*_register_addon_)(void) = glowsift::registerAddon;
}

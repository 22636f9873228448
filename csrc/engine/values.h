#pragma once
// What the engine's operations hand to JavaScript: numbers, objects and
// typed arrays over the memory the operation made, handed over, not copied.
#include <initializer_list>
#include <utility>
#include <vector>

#include "bake/job.h"
#include "engine/task.h"

namespace glowsift::engine {

napi_value floatsOf(napi_env env, bake::Texels&& texels);
napi_value floatsOf(napi_env env, std::vector<float>&& values);
napi_value doublesOf(napi_env env, std::vector<double>&& values);
napi_value bytesOf(napi_env env, bake::Bytes&& bytes);
napi_value numberOf(napi_env env, double value);
// An array of Uint8Arrays, each item's memory handed over.
napi_value listOf(napi_env env, std::vector<bake::Bytes>& items);
void set(napi_env env, napi_value object, const char* name, napi_value value);
napi_value objectOf(napi_env env, std::initializer_list<std::pair<const char*, napi_value>> fields);

}  // namespace glowsift::engine

#pragma once
// What the engine's operations hand to JavaScript: numbers, objects and
// typed arrays over the memory the operation made, handed over, not copied.
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "bake/jobs/job.h"
#include "engine/task.h"

namespace glowsift::engine {

// Texels made with a failure the caller sees (null, not an exception), and
// left uninitialised: a decoder writes every one.
class TexelBlock {
 public:
  // Null data() when the memory is not there.
  explicit TexelBlock(size_t count) : texels_(new (std::nothrow) Rgb[count]), count_(texels_ ? count : 0) {}
  Rgb* data() { return texels_.get(); }
  size_t size() const { return count_; }
  const Rgb& operator[](size_t k) const { return texels_[k]; }

 private:
  std::unique_ptr<Rgb[]> texels_;
  size_t count_;
};

napi_value floatsOf(napi_env env, TexelBlock&& texels);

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

#include "engine/values.h"

#include "engine/buffers.h"

#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace glowsift::engine {
namespace {

// Storage handed out, as its array's finalizer finds it.
struct Held {
  std::shared_ptr<void> storage;
  size_t bytes;
};

// Above this, giving memory back to the system (unmapping its pages) takes
// the JavaScript thread, where finalizers run, tens of milliseconds: it is
// given back on a thread of its own.
constexpr size_t LARGE_BYTES = size_t{16} << 20;

void letGo(Held* held) {
  if (held->bytes < LARGE_BYTES) {
    delete held;
    return;
  }
  try {
    std::thread([held] { delete held; }).detach();
  } catch (const std::system_error&) {
    delete held;  // no thread to be had: here, then
  }
}

// A typed array over `values`, which it then owns: the memory is handed
// over, not copied, where the host allows it, and registered, so that an
// operation given it again holds it rather than copying it. Null when the
// host makes nothing (a worker that is being torn down).
template <typename Vector>
napi_value handedOver(napi_env env, Vector&& values, napi_typedarray_type kind, size_t elementBytes) {
  using Stored = std::decay_t<Vector>;
  const size_t bytes = values.size() * sizeof(values[0]);
  auto storage = std::make_shared<Stored>(std::move(values));
  napi_value buffer = nullptr;
  // The finalizer's hint keeps the storage alive while JavaScript holds it.
  auto* hint = new Held{storage, bytes};
  const auto release = [](napi_env, void* data, void* held) {
    unregisterHandedOut(data);
    letGo(static_cast<Held*>(held));
  };
  if (bytes > 0 && napi_create_external_arraybuffer(env, storage->data(), bytes, release, hint, &buffer) == napi_ok) {
    registerHandedOut(storage->data(), bytes, storage);
  } else {
    delete hint;
    void* data = nullptr;
    if (napi_create_arraybuffer(env, bytes, &data, &buffer) != napi_ok) return nullptr;
    if (bytes > 0) std::memcpy(data, storage->data(), bytes);
  }
  napi_value array = nullptr;
  napi_create_typedarray(env, kind, bytes / elementBytes, buffer, 0, &array);
  return array;
}

}  // namespace

napi_value floatsOf(napi_env env, TexelBlock&& texels) {
  return handedOver(env, std::move(texels), napi_float32_array, sizeof(float));
}
napi_value floatsOf(napi_env env, bake::Texels&& texels) {
  return handedOver(env, std::move(texels), napi_float32_array, sizeof(float));
}
napi_value floatsOf(napi_env env, std::vector<float>&& values) {
  return handedOver(env, std::move(values), napi_float32_array, sizeof(float));
}
napi_value doublesOf(napi_env env, std::vector<double>&& values) {
  return handedOver(env, std::move(values), napi_float64_array, sizeof(double));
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

}  // namespace glowsift::engine

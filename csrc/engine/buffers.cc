#include "engine/buffers.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace glowsift::engine {
namespace {

struct HandedOut {
  uintptr_t end;
  std::weak_ptr<void> storage;
};

// Shared by every environment that loads the module (the main thread and
// workers), so guarded.
std::mutex registryMutex;
std::map<uintptr_t, HandedOut>& registry() {
  static auto* handedOut = new std::map<uintptr_t, HandedOut>();
  return *handedOut;
}

}  // namespace

void registerHandedOut(const void* begin, size_t bytes, const std::shared_ptr<void>& storage) {
  const auto at = reinterpret_cast<uintptr_t>(begin);
  const std::lock_guard<std::mutex> lock(registryMutex);
  registry()[at] = {at + bytes, storage};
}

void unregisterHandedOut(const void* begin) {
  const std::lock_guard<std::mutex> lock(registryMutex);
  registry().erase(reinterpret_cast<uintptr_t>(begin));
}

std::shared_ptr<void> handedOutHolding(const void* data, size_t bytes) {
  const auto at = reinterpret_cast<uintptr_t>(data);
  const std::lock_guard<std::mutex> lock(registryMutex);
  auto& handedOut = registry();
  auto found = handedOut.upper_bound(at);
  if (found == handedOut.begin()) return nullptr;
  --found;
  if (at + bytes > found->second.end) return nullptr;
  return found->second.storage.lock();
}

bool onSharedMemory(napi_env env, napi_value array) {
  napi_value buffer = nullptr;
  if (napi_get_typedarray_info(env, array, nullptr, nullptr, nullptr, &buffer, nullptr) != napi_ok) return false;
  // Node-API tells an ArrayBuffer; a typed array's buffer that is none is a
  // SharedArrayBuffer.
  bool plain = true;
  return napi_is_arraybuffer(env, buffer, &plain) == napi_ok && !plain;
}

}  // namespace glowsift::engine

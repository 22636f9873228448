#pragma once
// Who owns the memory an operation works on while it runs off the
// JavaScript thread, where the caller may resize, transfer or detach an
// ArrayBuffer at any moment:
//  - memory on a SharedArrayBuffer is used in place: it can be neither
//    detached nor shrunk;
//  - memory the engine itself handed out (its results) is used in place,
//    the operation holding it alive whatever becomes of the array;
//  - any other input is copied when the call is made;
//  - any other output is written into the engine's own copy of it, copied
//    into the caller's array when the operation is done, if the array still
//    holds it (else the operation rejects and writes nothing).
// Control arrays (stop, progress) must be on shared memory.
#define NAPI_VERSION 8
#include <node_api.h>

#include <cstddef>
#include <memory>

namespace glowsift::engine {

// Memory the engine hands out: registered while JavaScript holds it, so
// that an operation given it again can keep it alive instead of copying it.
void registerHandedOut(const void* begin, size_t bytes, const std::shared_ptr<void>& storage);
void unregisterHandedOut(const void* begin);
// The storage of handed-out memory that holds [data, data + bytes), or null.
std::shared_ptr<void> handedOutHolding(const void* data, size_t bytes);

// Whether the typed array `array` lies on a SharedArrayBuffer.
bool onSharedMemory(napi_env env, napi_value array);

}  // namespace glowsift::engine

#pragma once
#include <cstddef>
#include <memory>
#include <new>

namespace glowsift {

// A value-initialised array, or null when the memory is not there: a failed
// allocation must end the call with a message, never abort the host.
template <class T>
std::unique_ptr<T[]> allocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

}  // namespace glowsift

#pragma once
// A caller's float map taken in as a decoder takes a file's: copied over the
// pool into the bake's own memory, its non-finite values counted on the way
// (and, with `repair`, written as 0 in the copy).
#include <cstdint>

namespace glowsift::bake {

struct NonFiniteValues {
  int64_t count = 0;
  int64_t first = -1;  // the index of the first, -1 for none
};

// `count` floats from `from` into `to`; the same counts on any pool.
NonFiniteValues copyFloats(const float* from, int64_t count, float* to, bool repair);

}  // namespace glowsift::bake

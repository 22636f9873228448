#pragma once
// What the processor offers the lane kernels, asked once per process.

namespace glowsift {

// True where the AVX2 forms of the lane kernels may run.
inline bool avx2Supported() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

}  // namespace glowsift

#pragma once
// What the processor offers the lane kernels, asked once per process.

namespace glowsift {

// True where the AVX2 forms of the lane kernels may run.
inline bool avx2Supported() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

}  // namespace glowsift

// A lane kernel compiled twice, for AVX2 and for the baseline, and picked at
// load time where the loader can (the lanes' arithmetic, and so the result,
// is the same in both). Not under the sanitizers: GCC instruments the
// resolvers it makes, which then run before the sanitizer is set up.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define GLOWSIFT_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define GLOWSIFT_LANE_CLONES
#endif

// Everything between these two is compiled for AVX2, to run only where
// avx2Supported() said yes.
#if defined(__clang__)
#define GLOWSIFT_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define GLOWSIFT_AVX2_END _Pragma("clang attribute pop")
#else
#define GLOWSIFT_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define GLOWSIFT_AVX2_END _Pragma("GCC pop_options")
#endif

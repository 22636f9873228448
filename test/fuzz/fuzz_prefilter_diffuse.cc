// prefilterDiff: any sizes, scale and buffer lengths; a refused call leaves
// the buffers as they were, an accepted one writes only width x height texels.
#include "filters/irradiance.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glowsift::fuzz::Bytes bytes(data, size);
  glowsift::fuzz::fuzzSameSizeFilter(
      bytes, 12 * 300,
      [](glowsift::BufferSpan in, int32_t w, int32_t h, float scale, glowsift::BufferSpan out,
         glowsift::Reporter& reporter) { return glowsift::prefilterDiffuse(in, w, h, out, scale, reporter); });
  return 0;
}

// prefilter: any sizes, roughness and buffer lengths; a refused call leaves
// the buffers as they were, an accepted one writes only width x height texels.
#include "filters/prefilter_specular.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glowsift::fuzz::Bytes bytes(data, size);
  glowsift::fuzz::fuzzSameSizeFilter(bytes, 12 * 96, glowsift::prefilterSpecular);
  return 0;
}

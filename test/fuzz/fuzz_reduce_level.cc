// nextlevel: any sizes and buffer lengths, in place or not.
#include "filters/reduce_level.h"
#include "harness.h"

using namespace glowsift;
using namespace glowsift::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  const int32_t width = bytes.dimension();
  const int32_t height = bytes.dimension();
  const bool shared = bytes.byte() % 4 == 0;
  constexpr int32_t LIMIT = 12 * 4096;
  Buffer input(bytes.length(mapBytesOf(width, height), LIMIT), bytes);
  Buffer output(shared ? 0 : bytes.length(mapBytesOf(width, height) / 4, LIMIT), bytes);
  const BufferSpan out = shared ? input.span() : output.span();
  RecordingReporter reporter;
  const Status status = reduceLevel(input.span(), width, height, out, reporter);
  if (refusedAsReported(status, reporter))
    check(input.unchangedFrom() && output.unchangedFrom(), "a refused nextlevel wrote");
  // At most half the texels of a row or column come out, a quarter of a 2D map.
  else
    check(output.unchangedFrom(mapBytesOf(width, height) / (width == 1 || height == 1 ? 2 : 4) +
                               (width == 1 && height == 1 ? 12 : 0)),
          "nextlevel wrote past its texels");
  if (!shared) check(input.unchangedFrom(), "nextlevel wrote its input");
  return 0;
}

// test1: any sizes and map lengths.
#include "harness.h"
#include "sources/test_pattern.h"

using namespace glowsift;
using namespace glowsift::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  const int32_t width = bytes.dimension();
  const int32_t height = bytes.dimension();
  // Capped at 4096 texels, so larger sizes meet a buffer that is too short.
  Buffer map(bytes.length(mapBytesOf(width, height), 12 * 4096), bytes);
  RecordingReporter reporter;
  const Status status = renderTestEnvironment(map.span(), width, height, reporter);
  // Two negative sizes multiply to a positive byte count, -2 x -3 to 72, so the accepted branch
  // tests both signs before letting any byte change.
  if (refusedAsReported(status, reporter))
    check(map.unchangedFrom(), "a refused test1 wrote");
  else
    check(map.unchangedFrom(width > 0 && height > 0 ? mapBytesOf(width, height) : 0), "test1 wrote past its map");
  return 0;
}

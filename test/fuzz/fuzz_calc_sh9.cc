// calcSH9: any sizes and lengths of the map, coefficient and matrix buffers.
// A short coefficient buffer or map leaves every buffer as it was; a short
// matrix buffer leaves the matrices and the map.
#include "harness.h"
#include "sh/calc_sh9.h"

using namespace glowsift;
using namespace glowsift::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  const int32_t width = bytes.dimension();
  const int32_t height = bytes.dimension();
  Buffer map(bytes.length(mapBytesOf(width, height), 12 * 4096), bytes);
  Buffer coefficients(bytes.length(108, 200), bytes);
  Buffer matrices(bytes.length(192, 300), bytes);
  RecordingReporter reporter;
  const Status status = calcSH9(map.span(), width, height, coefficients.span(), matrices.span(), reporter);
  const bool refused = refusedAsReported(status, reporter);
  if (refused && status.refusal == MessageId::SH_MATRICES_TOO_SMALL) {
    check(matrices.unchangedFrom() && map.unchangedFrom(), "a refused calcSH9 changed its matrices or map");
    check(coefficients.unchangedFrom(108), "calcSH9 wrote past its coefficients");
  } else if (refused) {
    check(map.unchangedFrom() && coefficients.unchangedFrom() && matrices.unchangedFrom(), "a refused calcSH9 wrote");
  } else {
    check(coefficients.unchangedFrom(108) && matrices.unchangedFrom(192), "calcSH9 wrote past its results");
    check(map.unchangedFrom(width > 0 && height > 0 ? mapBytesOf(width, height) : 0), "calcSH9 wrote past its map");
  }
  return 0;
}

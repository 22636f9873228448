// getCubmap: any sizes, thin maps with sides up to 2^26 among them, face
// numbers and buffer lengths.
#include "filters/cube_face.h"
#include "harness.h"

using namespace glowsift;
using namespace glowsift::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  // The work is the face's, not the map's: maps may be as large as 2^26 texels.
  const auto [width, height] = bytes.shape(int64_t{1} << 26);
  const int32_t dir = bytes.byte() % 4 == 0 ? bytes.dimension() : bytes.byte() % 6;
  static constexpr int32_t FACES[] = {768, 3072, 12288, 767, 0, 13, 24, 1200, 780};
  const uint8_t pick = bytes.byte();
  const int32_t faceBytes = pick < 200 ? FACES[pick % 9] : bytes.length(768, 12288);
  Buffer input(bytes.length(mapBytesOf(width, height), 12 << 26), bytes);
  const bool shared = bytes.byte() % 4 == 0 && !input.readOnly();
  Buffer output(shared ? 0 : faceBytes, bytes);
  const BufferSpan out = shared ? input.span() : output.span();
  RecordingReporter reporter;
  const Status status = cubeFaceFromMap(input.span(), width, height, dir, out, reporter);
  if (refusedAsReported(status, reporter))
    check(input.unchangedFrom() && output.unchangedFrom(), "a refused getCubmap wrote");
  if (!shared) check(input.unchangedFrom(), "getCubmap wrote its input");
  return 0;
}

// getCubmap: any sizes, face numbers and buffer lengths.
#include "filters/cube_face.h"
#include "harness.h"

using namespace glowsift;
using namespace glowsift::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  const int32_t width = bytes.dimension();
  const int32_t height = bytes.dimension();
  const int32_t dir = bytes.byte() % 4 == 0 ? bytes.dimension() : bytes.byte() % 6;
  static constexpr int32_t FACES[] = {768, 3072, 12288, 767, 0, 13, 24, 1200, 780};
  const uint8_t pick = bytes.byte();
  const int32_t faceBytes = pick < 200 ? FACES[pick % 9] : bytes.length(768, 12288);
  const bool shared = bytes.byte() % 4 == 0;
  Buffer input(bytes.length(mapBytesOf(width, height), 12 * 2048), bytes);
  Buffer output(shared ? 0 : faceBytes, bytes);
  const BufferSpan out = shared ? input.span() : output.span();
  Printed printed;
  cubeFaceFromMap(input.span(), width, height, dir, out);
  if (printed.refused()) check(input.unchangedFrom() && output.unchangedFrom(), "a refused getCubmap wrote");
  if (!shared) check(input.unchangedFrom(), "getCubmap wrote its input");
  return 0;
}

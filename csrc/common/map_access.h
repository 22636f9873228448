#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/types.h"

namespace glowsift {

// Lines printed when a caller's map holds fewer bytes than its size needs.
inline constexpr const char* IN_BUFFER_TOO_SMALL = "in buffer size [%d] too small! should %d \n";
inline constexpr const char* MAP_BUFFER_TOO_SMALL = "map buffer size [%d] too small! should %d \n";

// Sizes in the wrapping 32-bit signed arithmetic the size messages report.
// The texel count always fits 64 bits; its byte count wraps as unsigned.
inline int32_t wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
inline int32_t wrappedMapBytes(int32_t width, int32_t height) {
  return wrap32(static_cast<int64_t>(static_cast<uint64_t>(int64_t{width} * height) * BYTES_PER_TEXEL));
}

// Byte size of a map that mapFits() accepted.
inline int64_t mapBytes(int32_t width, int32_t height) {
  return int64_t{width} * height * BYTES_PER_TEXEL;
}

// Called right before the first texel of a map is touched: refuses, with one
// printed line, a map too large for 32-bit texel indices or a buffer holding
// fewer than width x height texels. `tooSmallFormat` names the buffer.
bool mapFits(int32_t width, int32_t height, int32_t availableBytes, const char* tooSmallFormat);

// The input texels a filter reads: the caller's own bytes, or a private copy
// of the first `readBytes` when the output buffer shares memory with them, so
// no output texel can feed the texels computed after it.
class StableInput {
 public:
  // False, after printing "out of memory\n", when the copy cannot be made.
  bool take(BufferSpan input, size_t readBytes, BufferSpan output);
  const float* texels() const { return texels_; }

 private:
  const float* texels_ = nullptr;
  std::unique_ptr<float[]> copy_;
};

// The checks of a filter whose output is a map of the input's size, made
// before its first texel or progress line: the output's length (in wrapping
// 32-bit arithmetic), then, when texels will be touched, the input map; then
// the input is taken into `source`. False, after one printed line, when the
// call must end.
bool acceptSameSizeMaps(BufferSpan input, int32_t width, int32_t height, BufferSpan output, StableInput& source);

}  // namespace glowsift

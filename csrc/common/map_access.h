#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/report.h"
#include "common/types.h"

namespace glowsift {

// Sizes in the wrapping 32-bit signed arithmetic the size messages report.
// The texel count always fits 64 bits; its byte count wraps as unsigned.
inline int32_t wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
inline int32_t wrappedMapBytes(int32_t width, int32_t height) {
  return wrap32(static_cast<int64_t>(static_cast<uint64_t>(int64_t{width} * height) * BYTES_PER_TEXEL));
}

// Byte size of a map that mapFits() accepted.
inline int64_t mapBytes(int32_t width, int32_t height) { return int64_t{width} * height * BYTES_PER_TEXEL; }

// Called right before the first texel of a map is touched: refuses a map too
// large for 32-bit texel indices or a buffer holding fewer than width x
// height texels. `tooSmall` is the message naming the buffer.
Status mapFits(int32_t width, int32_t height, int32_t availableBytes, MessageId tooSmall, Reporter& reporter);

// The input texels a filter reads: the caller's own bytes, or a private copy
// of the first `readBytes` when the output buffer shares memory with them, so
// no output texel can feed the texels computed after it.
class StableInput {
 public:
  // Refused with "out of memory" when the copy cannot be made.
  Status take(BufferSpan input, size_t readBytes, BufferSpan output, Reporter& reporter);
  const float* texels() const { return texels_; }

 private:
  const float* texels_ = nullptr;
  std::unique_ptr<float[]> copy_;
};

// The checks of a filter whose output is a map of the input's size, made
// before its first texel or progress line: the output's length (in wrapping
// 32-bit arithmetic), then, when texels will be touched, the input map; then
// the input is taken into `source`.
Status acceptSameSizeMaps(BufferSpan input, int32_t width, int32_t height, BufferSpan output, StableInput& source,
                          Reporter& reporter);

}  // namespace glowsift

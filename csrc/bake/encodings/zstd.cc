#include "bake/encodings/zstd.h"

#include <zstd.h>

namespace glowsift::bake {

UninitializedVector<uint8_t> zstdFrame(const uint8_t* data, size_t size, int level) {
  UninitializedVector<uint8_t> frame(ZSTD_compressBound(size));
  // The size goes in the frame's header, so readers allocate the level once.
  const size_t written = ZSTD_compress(frame.data(), frame.size(), data, size, level);
  if (ZSTD_isError(written)) return {};
  frame.resize(written);
  return frame;
}

}  // namespace glowsift::bake

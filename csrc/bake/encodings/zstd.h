#pragma once
// Zstandard frames, the supercompression of KTX2 levels (scheme 2): one
// frame a level, all its faces in it, as the readers inflate it.
#include <cstddef>
#include <cstdint>

#include "common/allocate.h"

namespace glowsift::bake {

// The frame of `size` bytes at `data` at compression `level` (1 to 22);
// empty when zstd fails (it only fails for memory).
UninitializedVector<uint8_t> zstdFrame(const uint8_t* data, size_t size, int level);

}  // namespace glowsift::bake

#include "common/map_access.h"

#include <cstring>
#include <functional>

#include "common/allocate.h"
#include "common/say.h"

namespace glowsift {
namespace {

// True when the two buffers share any byte.
bool overlaps(BufferSpan a, BufferSpan b) {
  const auto* aBegin = static_cast<const char*>(a.data);
  const auto* bBegin = static_cast<const char*>(b.data);
  std::less<const char*> before;
  return a.length > 0 && b.length > 0 && before(aBegin, bBegin + b.length) &&
         before(bBegin, aBegin + a.length);
}

}  // namespace

bool mapFits(int32_t width, int32_t height, int32_t availableBytes, const char* tooSmallFormat) {
  if (int64_t{width} * height > INT32_MAX / BYTES_PER_TEXEL) {
    say("image size %d x %d too large\n", width, height);
    return false;
  }
  const int64_t needed = mapBytes(width, height);
  if (availableBytes < needed) {
    say(tooSmallFormat, availableBytes, static_cast<int32_t>(needed));
    return false;
  }
  return true;
}

bool acceptSameSizeMaps(BufferSpan input, int32_t width, int32_t height, BufferSpan output, StableInput& source) {
  const int32_t required = wrappedMapBytes(width, height);
  if (output.length < required) {
    say("out buffer size [%d] too small! should %d \n", output.length, required);
    return false;
  }
  // A map without texels is never read: its rows merely print.
  if (width <= 0 || height <= 0) return true;
  return mapFits(width, height, input.length, IN_BUFFER_TOO_SMALL) &&
         source.take(input, static_cast<size_t>(mapBytes(width, height)), output);
}


bool StableInput::take(BufferSpan input, size_t readBytes, BufferSpan output) {
  if (!overlaps(input, output)) {
    texels_ = input.floats();
    return true;
  }
  copy_ = allocate<float>(readBytes / sizeof(float));
  if (!copy_) {
    say("out of memory\n");
    return false;
  }
  std::memcpy(copy_.get(), input.data, readBytes);
  texels_ = copy_.get();
  return true;
}

}  // namespace glowsift

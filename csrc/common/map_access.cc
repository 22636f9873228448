/*
 * Checks that buffers can hold a map before its texels are touched, and gives a filter input that
 * its own output cannot overwrite. acceptSameSizeMaps checks the output, then the input, then
 * calls StableInput::take, stopping at the first refusal. A StableInput owns any copy it made, so
 * it must outlive the use of its texels().
 */
#include "common/map_access.h"

#include <cstring>
#include <functional>

#include "common/allocate.h"

namespace glowsift {
namespace {

// True when the two buffers share any byte.
bool overlaps(BufferSpan a, BufferSpan b) {
  const auto* aBegin = static_cast<const char*>(a.data);
  const auto* bBegin = static_cast<const char*>(b.data);
  std::less<const char*> before;
  // Half-open ranges: buffers that merely touch do not overlap. std::less orders even pointers
  // into unrelated buffers, where a plain < need not.
  return a.length > 0 && b.length > 0 && before(aBegin, bBegin + b.length) && before(bBegin, aBegin + a.length);
}

}  // namespace

Status mapFits(int32_t width, int32_t height, int32_t availableBytes, MessageId tooSmall, Reporter& reporter) {
  if (int64_t{width} * height > INT32_MAX / BYTES_PER_TEXEL)
    return refuse(reporter, {MessageId::IMAGE_TOO_LARGE, {double(width), double(height)}});
  const int64_t needed = mapBytes(width, height);
  if (availableBytes < needed) return refuse(reporter, {tooSmall, {double(availableBytes), double(needed)}});
  return Status::done();
}

Status acceptSameSizeMaps(BufferSpan input, int32_t width, int32_t height, BufferSpan output, StableInput& source,
                          Reporter& reporter) {
  // A wrapped size may come out small or negative and pass here; mapFits then refuses that map by
  // its 64-bit texel count.
  const int32_t required = wrappedMapBytes(width, height);
  if (output.length < required)
    return refuse(reporter, {MessageId::OUT_BUFFER_TOO_SMALL, {double(output.length), double(required)}});
  // A map without texels is never read: its rows merely report.
  if (width <= 0 || height <= 0) return Status::done();
  const Status fits = mapFits(width, height, input.length, MessageId::IN_BUFFER_TOO_SMALL, reporter);
  if (!fits.ok()) return fits;
  return source.take(input, static_cast<size_t>(mapBytes(width, height)), output, reporter);
}

Status StableInput::take(BufferSpan input, size_t readBytes, BufferSpan output, Reporter& reporter) {
  if (!overlaps(input, output)) {
    texels_ = input.floats();
    return Status::done();
  }
  // `readBytes` must lie within the input, which take does not check itself; acceptSameSizeMaps
  // has mapFits do so first.
  copy_ = allocate<float>(readBytes / sizeof(float));
  if (!copy_) return refuse(reporter, {MessageId::OUT_OF_MEMORY});
  std::memcpy(copy_.get(), input.data, readBytes);
  texels_ = copy_.get();
  return Status::done();
}

}  // namespace glowsift

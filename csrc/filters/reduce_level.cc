#include "filters/reduce_level.h"

#include "common/map_access.h"
#include "common/say.h"

namespace glowsift {
namespace {

enum class Shape { SingleTexel, Line, General };

Shape shapeOf(int32_t width, int32_t height) {
  if (width == 1 && height == 1) return Shape::SingleTexel;
  if (width == 1 || height == 1) return Shape::Line;
  return Shape::General;
}

// Texels written, and bytes required as the size message reports them.
struct Plan {
  int64_t texels;
  int32_t requiredBytes;
};

Plan planFor(Shape shape, int32_t width, int32_t height) {
  switch (shape) {
    case Shape::SingleTexel:
      return {1, BYTES_PER_TEXEL};
    case Shape::Line: {
      const int32_t n = wrap32(int64_t{width} * height) / 2;
      return {n > 0 ? n : 0, wrap32(int64_t{BYTES_PER_TEXEL} * n)};
    }
    case Shape::General:
      break;
  }
  const int64_t texels = width / 2 > 0 && height / 2 > 0 ? int64_t{width / 2} * (height / 2) : 0;
  return {texels, wrappedMapBytes(width, height) / 4};
}

Rgb pairMean(const Rgb& a, const Rgb& b) {
  return {(a.r + b.r) * 0.5f, (a.g + b.g) * 0.5f, (a.b + b.b) * 0.5f};
}

Rgb blockMean(const Rgb& tl, const Rgb& tr, const Rgb& bl, const Rgb& br) {
  return {(((tl.r + tr.r) + bl.r) + br.r) * 0.25f, (((tl.g + tr.g) + bl.g) + br.g) * 0.25f,
          (((tl.b + tr.b) + bl.b) + br.b) * 0.25f};
}

}  // namespace

void reduceLevel(BufferSpan input, int32_t width, int32_t height, BufferSpan output) {
  if (width > 1 && width % 2 != 0) {
    say("width [%d] eror\n", width);
    return;
  }
  if (height > 1 && height % 2 != 0) {
    say("height [%d] error\n", height);
    return;
  }
  const Shape shape = shapeOf(width, height);
  const Plan plan = planFor(shape, width, height);
  if (output.length < plan.requiredBytes) {
    say("out buffer size [%d] too small, should:%d\n", output.length, plan.requiredBytes);
    return;
  }
  // Every shape that writes anything reads all width x height texels.
  if (plan.texels == 0 || !mapFits(width, height, input.length, IN_BUFFER_TOO_SMALL)) return;
  const Rgb* in = static_cast<const Rgb*>(input.data);
  Rgb* out = static_cast<Rgb*>(output.data);
  switch (shape) {
    case Shape::SingleTexel:
      out[0] = in[0];
      return;
    case Shape::Line:
      for (int64_t k = 0; k < plan.texels; ++k) out[k] = pairMean(in[2 * k], in[2 * k + 1]);
      return;
    case Shape::General:
      break;
  }
  const int32_t outWidth = width / 2;
  for (int32_t i = 0; i < height / 2; ++i) {
    const Rgb* top = in + int64_t{2 * i} * width;
    const Rgb* bottom = top + width;
    for (int32_t j = 0; j < outWidth; ++j)
      out[int64_t{i} * outWidth + j] = blockMean(top[2 * j], top[2 * j + 1], bottom[2 * j], bottom[2 * j + 1]);
  }
}

}  // namespace glowsift

/*
 * Halves a map in each dimension longer than one texel by averaging neighbours. The size is
 * classed as a shape, a plan gives the texel count and byte need, and the output size is checked
 * before the input's. Inputs are thus refused or found empty before the pixel loops start.
 */
#include "filters/reduce_level.h"

#include "common/map_access.h"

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
      // A 1 x 6 map gives n = 3. A negative product gives no texels and a negative byte need.
      const int32_t n = wrap32(int64_t{width} * height) / 2;
      return {n > 0 ? n : 0, wrap32(int64_t{BYTES_PER_TEXEL} * n)};
    }
    case Shape::General:
      break;
  }
  // The halves are tested one by one because two negative sizes would multiply to a positive
  // count: -4 x -4 would give 4.
  const int64_t texels = width / 2 > 0 && height / 2 > 0 ? int64_t{width / 2} * (height / 2) : 0;
  return {texels, wrappedMapBytes(width, height) / 4};
}

Rgb pairMean(const Rgb& a, const Rgb& b) { return {(a.r + b.r) * 0.5f, (a.g + b.g) * 0.5f, (a.b + b.b) * 0.5f}; }

Rgb blockMean(const Rgb& tl, const Rgb& tr, const Rgb& bl, const Rgb& br) {
  return {(((tl.r + tr.r) + bl.r) + br.r) * 0.25f, (((tl.g + tr.g) + bl.g) + br.g) * 0.25f,
          (((tl.b + tr.b) + bl.b) + br.b) * 0.25f};
}

}  // namespace

Status reduceLevel(BufferSpan input, int32_t width, int32_t height, BufferSpan output, Reporter& reporter) {
  // A length of 1 may be odd since it is not halved; zero and negative lengths pass here and end
  // as a plan without texels.
  if (width > 1 && width % 2 != 0) return refuse(reporter, {MessageId::WIDTH_ODD, {double(width)}});
  if (height > 1 && height % 2 != 0) return refuse(reporter, {MessageId::HEIGHT_ODD, {double(height)}});
  const Shape shape = shapeOf(width, height);
  const Plan plan = planFor(shape, width, height);
  if (output.length < plan.requiredBytes)
    return refuse(reporter,
                  {MessageId::LEVEL_OUT_BUFFER_TOO_SMALL, {double(output.length), double(plan.requiredBytes)}});
  // Every shape that writes anything reads all width x height texels.
  if (plan.texels == 0) return Status::done();
  if (const Status fits = mapFits(width, height, input.length, MessageId::IN_BUFFER_TOO_SMALL, reporter); !fits.ok())
    return fits;
  const Rgb* in = static_cast<const Rgb*>(input.data);
  Rgb* out = static_cast<Rgb*>(output.data);
  switch (shape) {
    case Shape::SingleTexel:
      out[0] = in[0];
      return Status::done();
    case Shape::Line:
      // A column's texels are as contiguous as a row's, so one loop serves both.
      for (int64_t k = 0; k < plan.texels; ++k) out[k] = pairMean(in[2 * k], in[2 * k + 1]);
      return Status::done();
    case Shape::General:
      break;
  }
  const int32_t outWidth = width / 2;
  for (int32_t i = 0; i < height / 2; ++i) {
    // In a 4 x 4 map, output row 1 averages input rows 2 and 3, which start at texels 8 and 12.
    const Rgb* top = in + int64_t{2 * i} * width;
    const Rgb* bottom = top + width;
    for (int32_t j = 0; j < outWidth; ++j)
      out[int64_t{i} * outWidth + j] = blockMean(top[2 * j], top[2 * j + 1], bottom[2 * j], bottom[2 * j + 1]);
  }
  return Status::done();
}

}  // namespace glowsift

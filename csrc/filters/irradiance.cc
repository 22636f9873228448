/*
 * Turns a lat-long map into a diffuse irradiance map of the same size, where an output texel sums
 * the input texels of its hemisphere. The direction table and row weights are built once, before
 * the row loop, and are only read inside it. Row ranges then go through the AVX2 lanes in blocks
 * or through the scalar sum texel by texel, and both finish with the same normalisation. The
 * channel maxima are read from the output after the loop has succeeded.
 */
#include "filters/irradiance.h"

#include <cmath>

#include "common/allocate.h"
#include "common/map_access.h"
#include "common/parallel.h"

namespace glowsift {

// The sine offsets the crowding of texels towards the poles. Angles are taken at a row's upper
// edge, so height 4 gives weights of about 0, 0.707, 1 and 0.707.
void rowWeights(int32_t height, double* weights) {
  for (int32_t i = 0; i < height; ++i) {
    const float theta = (static_cast<float>(i) * PI) / static_cast<float>(height);
    weights[i] = std::fabs(std::sin(static_cast<double>(theta)));
  }
}

Rgb finishIrradiance(const IrradianceSum& sum, float scale) {
  // Dividing by weight / 2 pi and then by pi doubles the weighted mean. The mean cosine over a
  // hemisphere is about 1/2, so a uniform map of 1 comes out near `scale`.
  const double hemisphere = static_cast<float>(static_cast<double>(sum.weight) / TWO_PI_WIDENED);
  return {static_cast<float>(sum.r / hemisphere / PI_WIDENED) * scale,
          static_cast<float>(sum.g / hemisphere / PI_WIDENED) * scale,
          static_cast<float>(sum.b / hemisphere / PI_WIDENED) * scale};
}

Rgb irradianceAt(const LatLongImage& image, const Vec3* directions, const double* weights, int32_t x, int32_t y,
                 float scale) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  const Vec3 n = directions[static_cast<int64_t>(y) * w + x];
  IrradianceSum sum{0.0, 0.0, 0.0, 0.0f};
  for (int32_t i = 0; i < h; ++i) {
    const double rowWeight = weights[i];
    const Vec3* d = directions + static_cast<int64_t>(i) * w;
    for (int32_t j = 0; j < w; ++j) {
      // The order y, x, z matters for rounding: irradianceLanes adds in the same order to get
      // identical bits, so change both together.
      const double cosine = (n.y * d[j].y + n.x * d[j].x) + n.z * d[j].z;
      if (cosine > 0.0) {
        const Rgb& c = image.texel(j, i);
        sum.r += (static_cast<double>(c.r) * cosine) * rowWeight;
        sum.g += (static_cast<double>(c.g) * cosine) * rowWeight;
        sum.b += (static_cast<double>(c.b) * cosine) * rowWeight;
        // The weight leaves out the cosine, and is rounded back to float after each addition, as
        // in the lanes.
        sum.weight = static_cast<float>(static_cast<double>(sum.weight) + rowWeight);
      }
    }
  }
  return finishIrradiance(sum, scale);
}

namespace {

// The largest value of each channel, starting from 0; a NaN never counts.
Rgb channelMaxima(const Rgb* texels, int64_t count) {
  Rgb maximum{0.0f, 0.0f, 0.0f};
  for (int64_t i = 0; i < count; ++i) {
    if (texels[i].r > maximum.r) maximum.r = texels[i].r;
    if (texels[i].g > maximum.g) maximum.g = texels[i].g;
    if (texels[i].b > maximum.b) maximum.b = texels[i].b;
  }
  return maximum;
}

}  // namespace

Status prefilterDiffuse(BufferSpan input, int32_t width, int32_t height, BufferSpan output, float scale,
                        Reporter& reporter) {
  StableInput source;
  if (const Status accepted = acceptSameSizeMaps(input, width, height, output, source, reporter); !accepted.ok())
    return accepted;
  // An empty map leaves both tables null; the maxima are then noted as 0.
  const bool touchesTexels = width > 0 && height > 0;
  LatLongImage image(source.texels(), width, height);
  const Vec3* directions = nullptr;
  std::unique_ptr<double[]> weights;
  if (touchesTexels) {
    directions = image.directions();
    weights = allocate<double>(static_cast<size_t>(height));
    if (!directions || !weights) return refuse(reporter, {MessageId::OUT_OF_MEMORY});
    rowWeights(height, weights.get());
  }
  Rgb* out = static_cast<Rgb*>(output.data);
  const bool lanes = avx2Supported();
  const auto sumRange = [&](int32_t y, int32_t begin, int32_t end) {
    const int64_t row = static_cast<int64_t>(y) * width;
    if (!lanes) {
      for (int32_t x = begin; x < end; ++x) out[row + x] = irradianceAt(image, directions, weights.get(), x, y, scale);
      return;
    }
    for (int32_t x = begin; x < end; x += IRRADIANCE_LANES) {
      // The last block may be short: a range of 70 texels gives counts of 32, 32 and 6.
      const int count = end - x < IRRADIANCE_LANES ? end - x : IRRADIANCE_LANES;
      irradianceLanes(image, directions, weights.get(), row + x, count, scale, out + row + x);
    }
  };
  if (!forEachRowOf(height, width, IRRADIANCE_LANES, sumRange, reporter, RowReports::EACH_ROW))
    return Status::cancelled();
  const Rgb maximum = channelMaxima(out, touchesTexels ? int64_t{width} * height : 0);
  reporter.note({MessageId::COMPLETE_MAXIMA, {double(maximum.r), double(maximum.g), double(maximum.b)}});
  return Status::done();
}

}  // namespace glowsift

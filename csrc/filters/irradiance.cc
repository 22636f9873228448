#include "filters/irradiance.h"

#include <cmath>

#include "common/allocate.h"
#include "common/map_access.h"
#include "common/say.h"

namespace glowsift {

void rowWeights(int32_t height, double* weights) {
  for (int32_t i = 0; i < height; ++i) {
    const float theta = (static_cast<float>(i) * PI) / static_cast<float>(height);
    weights[i] = std::fabs(std::sin(static_cast<double>(theta)));
  }
}

Rgb irradianceAt(const LatLongImage& image, const Vec3* directions, const double* weights, int32_t x,
                 int32_t y, float scale) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  const Vec3 n = directions[static_cast<int64_t>(y) * w + x];
  double sumR = 0.0, sumG = 0.0, sumB = 0.0;
  float weightSum = 0.0f;
  for (int32_t i = 0; i < h; ++i) {
    const double rowWeight = weights[i];
    const Vec3* d = directions + static_cast<int64_t>(i) * w;
    for (int32_t j = 0; j < w; ++j) {
      const double cosine = (n.y * d[j].y + n.x * d[j].x) + n.z * d[j].z;
      if (cosine > 0.0) {
        const Rgb& c = image.texel(j, i);
        sumR += (static_cast<double>(c.r) * cosine) * rowWeight;
        sumG += (static_cast<double>(c.g) * cosine) * rowWeight;
        sumB += (static_cast<double>(c.b) * cosine) * rowWeight;
        weightSum = static_cast<float>(static_cast<double>(weightSum) + rowWeight);
      }
    }
  }
  const double hemisphere = static_cast<float>(static_cast<double>(weightSum) / TWO_PI_D);
  return {static_cast<float>(sumR / hemisphere / PI_D) * scale,
          static_cast<float>(sumG / hemisphere / PI_D) * scale,
          static_cast<float>(sumB / hemisphere / PI_D) * scale};
}

void prefilterDiffuse(BufferSpan input, int32_t width, int32_t height, BufferSpan output, float scale) {
  StableInput source;
  if (!acceptSameSizeMaps(input, width, height, output, source)) return;
  const bool touchesTexels = width > 0 && height > 0;
  LatLongImage image(source.texels(), width, height);
  const Vec3* directions = nullptr;
  std::unique_ptr<double[]> weights;
  if (touchesTexels) {
    directions = image.directions();
    weights = allocate<double>(static_cast<size_t>(height));
    if (!directions || !weights) {
      say("out of memory\n");
      return;
    }
    rowWeights(height, weights.get());
  }
  Rgb maximum{0.0f, 0.0f, 0.0f};
  Rgb* out = static_cast<Rgb*>(output.data);
  for (int32_t y = 0; y < height; ++y) {
    sayRowProgress(y, height);
    for (int32_t x = 0; x < width; ++x) {
      const Rgb result = irradianceAt(image, directions, weights.get(), x, y, scale);
      if (result.r > maximum.r) maximum.r = result.r;
      if (result.g > maximum.g) maximum.g = result.g;
      if (result.b > maximum.b) maximum.b = result.b;
      out[static_cast<int64_t>(y) * width + x] = result;
    }
  }
  say("complete! max={%f,%f,%f}\n", static_cast<double>(maximum.r), static_cast<double>(maximum.g),
      static_cast<double>(maximum.b));
}

}  // namespace glowsift

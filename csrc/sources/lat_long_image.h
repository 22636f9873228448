#pragma once
#include <cstdint>
#include <memory>

#include "sources/radiance_source.h"

namespace glowsift {

// A caller's lat-long map, borrowed for one call: width x height Rgb texels,
// row-major, row 0 at the +Y pole. Texel (x, y) stands for
// theta = pi * y / h and phi = 2pi * (x / w - 0.5), its top-left corner.
class LatLongImage final : public RadianceSource {
 public:
  LatLongImage(const float* data, int32_t width, int32_t height) : data(data), width(width), height(height) {}

  Rgb sampleAngles(float theta, float phi) const override;
  Rgb sampleDirection(float x, float y, float z) const override;
  bool byAngles() const override { return false; }

  // Corner-aligned bilinear lookup: u = 0 is column 0, u = 1 column w - 1,
  // no wrap at the seam. Needs u <= 1, v <= 1 (below 0 extrapolates; NaN
  // reads texel 0 and yields NaN) and a map of at least 1 x 1.
  Rgb sampleBilinear(float u, float v) const;

  // The per-texel direction table, built on first use; null when it could
  // not be allocated.
  const Vec3* directions();

  const Rgb& texel(int32_t x, int32_t y) const {
    return reinterpret_cast<const Rgb*>(data)[static_cast<int64_t>(y) * width + x];
  }

  const float* data;
  std::unique_ptr<Vec3[]> dirTable;
  int32_t width;
  int32_t height;
};

// The unit direction of every texel of a width x height grid,
// (cos phi sin theta, cos theta, sin phi sin theta), indexed like the texels.
// Null when the table cannot be allocated.
std::unique_ptr<Vec3[]> buildDirTable(int32_t width, int32_t height);

}  // namespace glowsift

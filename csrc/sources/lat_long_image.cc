/*
 * Turns angle and direction queries on a borrowed lat-long map into bilinear lookups, and builds
 * the table of its texels' directions. Both query forms end in sampleBilinear: the polar angle
 * over pi becomes v, the azimuth plus half a turn becomes u. Each limits what could leave [0, 1]
 * beforehand, because the lookup does not clamp u and v itself.
 */
#include "sources/lat_long_image.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/allocate.h"

namespace glowsift {
namespace {

// Truncation toward zero, raised to 0 for negative and NaN coordinates.
int32_t lowerIndex(float position) { return position > 0.0f ? static_cast<int32_t>(position) : 0; }

float lerp(float from, float to, float t) { return from + (to - from) * t; }

// Angles beyond the map stick to its edge instead of wrapping: phi = 3pi gives 2 here, hence u =
// 1. NaN passes.
float clampUnit(float value) {
  if (value < 0.0f) return 0.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

// Limits a coordinate to [-1, 1]; NaN passes (both comparisons fail).
float clampSigned(float value) {
  if (value < -1.0f) return -1.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

}  // namespace

Rgb LatLongImage::sampleBilinear(float u, float v) const {
  const float fx = static_cast<float>(width - 1) * u;
  const float fy = static_cast<float>(height - 1) * v;
  // Past 2^24 texels a side, (w - 1) * u can round up to w: cap both lower indices.
  const int32_t x0 = std::min(lowerIndex(fx), width - 1);
  const int32_t y0 = std::min(lowerIndex(fy), height - 1);
  // At the last column both neighbours are the same texel: width 5 with u = 1 gives fx = 4, x0 = 4
  // and x1 = 4.
  const int32_t x1 = x0 + 1 > width - 1 ? width - 1 : x0 + 1;
  const int32_t y1 = y0 + 1 > height - 1 ? height - 1 : y0 + 1;
  const float tx = fx - static_cast<float>(x0);
  const float ty = fy - static_cast<float>(y0);
  const Rgb& p00 = texel(x0, y0);
  const Rgb& p10 = texel(x1, y0);
  const Rgb& p01 = texel(x0, y1);
  const Rgb& p11 = texel(x1, y1);
  auto blend = [&](float Rgb::*c) {
    const float top = lerp(p00.*c, p10.*c, tx);
    const float bottom = lerp(p01.*c, p11.*c, tx);
    return lerp(top, bottom, ty);
  };
  return {blend(&Rgb::r), blend(&Rgb::g), blend(&Rgb::b)};
}

Rgb LatLongImage::sampleAngles(float theta, float phi) const {
  return sampleBilinear(clampUnit((phi + PI) / TWO_PI), clampUnit(theta / PI));
}

Rgb LatLongImage::sampleDirection(float x, float y, float z) const {
  // A reflected direction can come out a rounding step longer than unit: keep acos defined.
  const float v = std::acos(clampSigned(y)) / PI;
  // atan2 stays within [-pi, pi], so u needs no clamp; +X lands at u = 0.5.
  const float u = std::atan2(z, x) / TWO_PI + 0.5f;
  return sampleBilinear(u, v);
}

const Vec3* LatLongImage::directions() {
  // A failed build leaves the member null, so the next call tries again.
  if (!dirTable) dirTable = buildDirTable(width, height);
  return dirTable.get();
}

std::unique_ptr<Vec3[]> buildDirTable(int32_t width, int32_t height) {
  // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32. Two negative sides give a positive
  // count, so each side is tested too.
  const int64_t count = int64_t{width} * height;
  if (width < 0 || height < 0 || count > INT32_MAX) return nullptr;
  auto table = allocate<Vec3>(static_cast<size_t>(count));
  if (!table) return nullptr;
  for (int32_t j = 0; j < height; ++j) {
    const float theta = (static_cast<float>(j) / static_cast<float>(height)) * PI;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    Vec3* row = table.get() + static_cast<int64_t>(j) * width;
    for (int32_t i = 0; i < width; ++i) {
      const float phi = (static_cast<float>(i) / static_cast<float>(width) - 0.5f) * TWO_PI;
      row[i] = {std::cos(phi) * s, c, std::sin(phi) * s};
    }
  }
  return table;
}

}  // namespace glowsift

#include "bake/resample.h"

#include <algorithm>
#include <cmath>

#include "bake/cube.h"
#include "common/parallel.h"

namespace glowsift::bake {
namespace {

constexpr float PI_F = 3.14159265358979f;

// Bilinear lookup of the panorama in the direction d (any length) at
// texel-centre coordinates, wrapping in azimuth and clamped at the poles.
Rgb panoramaAt(const Rgb* panorama, int32_t width, int32_t height, Vec3 d) {
  const float u = std::atan2(d.z, d.x) / (2.0f * PI_F) + 0.5f;
  const float v = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y) / PI_F;
  const float x = u * static_cast<float>(width) - 0.5f;
  const float y = std::clamp(v * static_cast<float>(height) - 0.5f, 0.0f, static_cast<float>(height - 1));
  const float fx = std::floor(x);
  const auto y0 = std::min(static_cast<int32_t>(y), height - 1);
  const int32_t y1 = std::min(y0 + 1, height - 1);
  const float tx = x - fx, ty = y - static_cast<float>(y0);
  const auto wrap = [&](int64_t column) { return static_cast<int32_t>(((column % width) + width) % width); };
  const int32_t x0 = wrap(static_cast<int64_t>(fx)), x1 = wrap(static_cast<int64_t>(fx) + 1);
  const auto texel = [&](int32_t row, int32_t column) -> const Rgb& {
    return panorama[static_cast<int64_t>(row) * width + column];
  };
  const auto mix = [](const Rgb& a, const Rgb& b, float t) {
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
  };
  return mix(mix(texel(y0, x0), texel(y0, x1), tx), mix(texel(y1, x0), texel(y1, x1), tx), ty);
}

}  // namespace

// Each cube texel is the mean of the panorama over its footprint, estimated
// with n x n lookups on an even grid inside the texel, spaced at most half a
// panorama texel apart at the equator (the panorama's coarsest place), so
// no detail falls between them and a small bright source keeps its energy;
// n = 1 where the panorama is at least twice as coarse as the cube: a
// bilinear lookup at the texel's centre.
Status cubeFromPanorama(const Rgb* panorama, int32_t width, int32_t height, int32_t size, Rgb* faces,
                        Reporter& reporter) {
  const double perTexel = static_cast<double>(width) / (4.0 * size);
  const int n = perTexel <= 0.5 ? 1 : std::min(16, static_cast<int>(std::ceil(2.0 * perTexel)));
  const float step = 2.0f / static_cast<float>(size * n);
  const auto resampleRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    for (int32_t j = begin; j < end; ++j) {
      double r = 0, g = 0, b = 0;
      for (int a = 0; a < n; ++a)
        for (int c = 0; c < n; ++c) {
          const float s = -1.0f + step * (static_cast<float>(j * n + c) + 0.5f);
          const float t = -1.0f + step * (static_cast<float>(i * n + a) + 0.5f);
          const Rgb v = panoramaAt(panorama, width, height, faceDirection(face, s, t));
          r += v.r, g += v.g, b += v.b;
        }
      const double mean = 1.0 / (n * n);
      faces[static_cast<int64_t>(row) * size + j] = {static_cast<float>(r * mean), static_cast<float>(g * mean),
                                                     static_cast<float>(b * mean)};
    }
  };
  return forEachRowOf(FACES * size, size, size, resampleRow, reporter, RowReports::NONE) ? Status::done()
                                                                                         : Status::cancelled();
}

Status downsampleCube(const Rgb* faces, int32_t size, Rgb* half, Reporter& reporter) {
  const int32_t h = size / 2;
  const auto reduceRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / h;
    const int32_t i = row % h;
    for (int32_t j = begin; j < end; ++j) {
      double r = 0, g = 0, b = 0, weight = 0;
      for (int32_t di = 0; di < 2; ++di)
        for (int32_t dj = 0; dj < 2; ++dj) {
          const int32_t fi = 2 * i + di, fj = 2 * j + dj;
          const double w = texelSolidAngle(fi, fj, size);
          const Rgb& v = faces[(static_cast<int64_t>(face) * size + fi) * size + fj];
          r += v.r * w, g += v.g * w, b += v.b * w, weight += w;
        }
      half[(static_cast<int64_t>(face) * h + i) * h + j] = {
          static_cast<float>(r / weight), static_cast<float>(g / weight), static_cast<float>(b / weight)};
    }
  };
  return forEachRowOf(FACES * h, h, h, reduceRow, reporter, RowReports::NONE) ? Status::done() : Status::cancelled();
}

}  // namespace glowsift::bake

#include "bake/resample.h"

#include <algorithm>
#include <cmath>

#include "bake/cube.h"
#include "bake/overlap.h"
#include "bake/sources.h"
#include "common/parallel.h"

namespace glowsift::bake {
namespace {

// The texel coordinates of direction d (any length) on the panorama:
// 0 .. width across from azimuth -pi, 0 .. height down from +Y.
struct PanoramaPoint {
  float x, y;
};
PanoramaPoint panoramaPoint(int32_t width, int32_t height, Vec3 d) {
  const float u = std::atan2(d.z, d.x) / TWO_PI + 0.5f;
  const float v = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y) / PI;
  return {u * static_cast<float>(width), v * static_cast<float>(height)};
}

// Columns a lookup asks for lie within a turn of the map: a compare, not a
// division, in all but the odd case.
int32_t wrapColumn(int64_t column, int32_t width) {
  if (column >= 0 && column < width) return static_cast<int32_t>(column);
  if (column < 0 && column >= -int64_t{width}) return static_cast<int32_t>(column + width);
  if (column >= width && column < 2 * int64_t{width}) return static_cast<int32_t>(column - width);
  return static_cast<int32_t>(((column % width) + width) % width);
}

// The texel holding direction d: the panorama as the piecewise-constant
// map it is, so that a mean of such lookups over a footprint is the
// footprint's own mean, with nothing blurred in from beyond it. `texel(x,
// y)` reads the map.
template <class Texel>
Rgb panoramaNearest(const Texel& texel, int32_t width, int32_t height, Vec3 d) {
  const PanoramaPoint p = panoramaPoint(width, height, d);
  const auto row = std::clamp(static_cast<int32_t>(p.y), 0, height - 1);
  return texel(wrapColumn(static_cast<int64_t>(std::floor(p.x)), width), row);
}

// Bilinear lookup of the panorama in the direction d (any length) at
// texel-centre coordinates, wrapping in azimuth and clamped at the poles.
template <class Texel>
Rgb panoramaAt(const Texel& texel, int32_t width, int32_t height, Vec3 d) {
  const PanoramaPoint p = panoramaPoint(width, height, d);
  const float x = p.x - 0.5f;
  const float y = std::clamp(p.y - 0.5f, 0.0f, static_cast<float>(height - 1));
  const float fx = std::floor(x);
  const auto y0 = std::min(static_cast<int32_t>(y), height - 1);
  const int32_t y1 = std::min(y0 + 1, height - 1);
  const float tx = x - fx, ty = y - static_cast<float>(y0);
  const int32_t x0 = wrapColumn(static_cast<int64_t>(fx), width), x1 = wrapColumn(static_cast<int64_t>(fx) + 1, width);
  return lerp(lerp(texel(x0, y0), texel(x1, y0), tx), lerp(texel(x0, y1), texel(x1, y1), tx), ty);
}

// The mean of n x n lookups on an even grid over texel (i, j) of `face`,
// and the least and greatest luminance among them.
struct Footprint {
  Rgb mean;
  float low, high;
};
template <class Texel>
Footprint footprintMean(const Texel& texel, int32_t width, int32_t height, int face, int32_t i, int32_t j, int32_t size,
                        int n) {
  const float step = 2.0f / static_cast<float>(size * n);
  double r = 0, g = 0, b = 0;
  float low = INFINITY, high = -INFINITY;
  for (int a = 0; a < n; ++a)
    for (int c = 0; c < n; ++c) {
      const float s = -1.0f + step * (static_cast<float>(j * n + c) + 0.5f);
      const float t = -1.0f + step * (static_cast<float>(i * n + a) + 0.5f);
      const Vec3 d = faceDirection(face, s, t);
      const Rgb v = n == 1 ? panoramaAt(texel, width, height, d) : panoramaNearest(texel, width, height, d);
      r += v.r, g += v.g, b += v.b;
      const float y = luminance(v);
      low = std::min(low, y), high = std::max(high, y);
    }
  const double mean = 1.0 / (n * n);
  return {{static_cast<float>(r * mean), static_cast<float>(g * mean), static_cast<float>(b * mean)}, low, high};
}

// Lookups that differ by more than this ratio within a texel mark a sharp
// edge: there, and in the texels beside it (which an edge may just cross
// between their lookups), the mean is taken exactly.
constexpr float SHARP = 16.0f;

// The exact mean over texel (i, j) of `face`: every panorama texel near its
// footprint, weighted by the solid angle they share.
template <class Texel>
Rgb exactFootprint(const Texel& texel, const Panorama& p, int face, int32_t i, int32_t j, int32_t size,
                   std::vector<TexelShare>& shares) {
  const int64_t index = (static_cast<int64_t>(face) * size + i) * size + j;
  // The panorama rows and columns of its corners and centre, a texel beyond.
  const PanoramaPoint centre =
      panoramaPoint(p.width, p.height, faceDirection(face, texelCentre(j, size), texelCentre(i, size)));
  float left = 0, right = 0, top = centre.y, bottom = centre.y;
  for (int corner = 0; corner < 4; ++corner) {
    const float s = -1.0f + 2.0f * static_cast<float>(j + corner % 2) / static_cast<float>(size);
    const float t = -1.0f + 2.0f * static_cast<float>(i + corner / 2) / static_cast<float>(size);
    const PanoramaPoint q = panoramaPoint(p.width, p.height, faceDirection(face, s, t));
    float dx = q.x - centre.x;
    dx -= static_cast<float>(p.width) * std::round(dx / static_cast<float>(p.width));
    left = std::min(left, dx), right = std::max(right, dx), top = std::min(top, q.y), bottom = std::max(bottom, q.y);
  }
  // A texel holding a pole (at the centre of face +Y or -Y) spans every column.
  const bool pole =
      (face == 2 || face == 3) && 2 * j <= size && 2 * (j + 1) >= size && 2 * i <= size && 2 * (i + 1) >= size;
  if (pole) top = face == 2 ? 0.0f : top, bottom = face == 3 ? static_cast<float>(p.height) : bottom;
  const auto first = static_cast<int64_t>(std::floor(centre.x + left)) - 1;
  const int64_t columns =
      pole ? p.width : std::min<int64_t>(p.width, static_cast<int64_t>(std::floor(centre.x + right)) + 1 - first + 1);
  double r = 0, g = 0, b = 0, weight = 0;
  for (int32_t y = std::max(0, static_cast<int32_t>(top) - 1);
       y <= std::min(p.height - 1, static_cast<int32_t>(bottom) + 1); ++y)
    for (int64_t k = 0; k < columns; ++k) {
      const int32_t x = wrapColumn(first + k, p.width);
      cubeTexelsOverlapping(p, x, y, size, shares);
      for (const TexelShare& share : shares)
        if (share.index == index) {
          const Rgb& v = texel(x, y);
          r += v.r * share.solidAngle, g += v.g * share.solidAngle, b += v.b * share.solidAngle;
          weight += share.solidAngle;
        }
    }
  return {static_cast<float>(r / weight), static_cast<float>(g / weight), static_cast<float>(b / weight)};
}

}  // namespace

// Each cube texel is the mean of the panorama over its footprint, estimated
// with n x n nearest-texel lookups on an even grid inside the texel, spaced
// at most half a panorama texel apart at the equator (the panorama's
// coarsest place) up to 8 x 8, so no detail falls between them and a small
// bright source keeps its energy; a footprint of more than 4 x 4 texels is
// read about once a texel (a texel more or less on its rim is under 1/16
// of its mean), up to 16 x 16. Nearest, not bilinear, so that nothing
// beyond the footprint bleeds in. Around a sharp edge, where one lookup
// more or less is a visible share of a texel, the mean is taken exactly.
// n = 1 where the panorama is at least twice as coarse as the cube: a
// bilinear lookup at the texel's centre.
Status cubeFromPanorama(const Panorama& panorama, const std::vector<CompactSource>& sources, int32_t size, Rgb* faces,
                        Reporter& reporter) {
  const int32_t width = panorama.width, height = panorama.height;
  const double perTexel = static_cast<double>(width) / (4.0 * size);
  const int halfTexel = std::min(8, static_cast<int>(std::ceil(2.0 * perTexel)));
  const int n = perTexel <= 0.5 ? 1 : std::min(16, std::max(halfTexel, static_cast<int>(std::ceil(perTexel))));
  // A texel's lookups reach at most its half-diagonal (under 1.5 / size
  // radians) and a panorama texel beyond.
  const Background background(panorama, sources, 1.5 / size + PI_DOUBLE / height);
  const auto plain = [&](int32_t x, int32_t y) -> const Rgb& {
    return panorama.texels[static_cast<int64_t>(y) * width + x];
  };
  const auto masked = [&](int32_t x, int32_t y) -> const Rgb& { return background.texel(x, y); };
  const auto nearSource = [&](int face, int32_t i, int32_t j) {
    return background.near(normalized(faceDirection(face, texelCentre(j, size), texelCentre(i, size))));
  };
  std::vector<uint8_t> sharp(static_cast<size_t>(FACES) * size * size, 0);
  const auto resampleRow = [&](int32_t row, int32_t begin, int32_t end) {
    for (int32_t j = begin; j < end; ++j) {
      const int face = row / size;
      const int32_t i = row % size;
      const Footprint f = nearSource(face, i, j) ? footprintMean(masked, width, height, face, i, j, size, n)
                                                 : footprintMean(plain, width, height, face, i, j, size, n);
      faces[static_cast<int64_t>(row) * size + j] = f.mean;
      sharp[static_cast<size_t>(row) * size + j] = n > 1 && f.high > 0.0f && f.high > SHARP * f.low;
    }
  };
  const auto refineRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    std::vector<TexelShare> shares;
    for (int32_t j = begin; j < end; ++j) {
      bool edge = false;
      for (int32_t di = std::max(0, i - 1); di <= std::min(size - 1, i + 1); ++di)
        for (int32_t dj = std::max(0, j - 1); dj <= std::min(size - 1, j + 1); ++dj)
          edge |= sharp[(static_cast<size_t>(face) * size + di) * size + dj] != 0;
      if (!edge) continue;
      faces[static_cast<int64_t>(row) * size + j] = nearSource(face, i, j)
                                                        ? exactFootprint(masked, panorama, face, i, j, size, shares)
                                                        : exactFootprint(plain, panorama, face, i, j, size, shares);
    }
  };
  const bool done = forEachRowOf(FACES * size, size, size, resampleRow, reporter, RowReports::NONE) &&
                    (n == 1 || forEachRowOf(FACES * size, size, size, refineRow, reporter, RowReports::NONE));
  return done ? Status::done() : Status::cancelled();
}

Status downsampleCube(const Rgb* faces, int32_t size, Rgb* half, Reporter& reporter) {
  const int32_t h = size / 2;
  const TexelSolidAngles solidAngles(size);
  const auto reduceRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / h;
    const int32_t i = row % h;
    for (int32_t j = begin; j < end; ++j) {
      double r = 0, g = 0, b = 0, weight = 0;
      for (int32_t di = 0; di < 2; ++di)
        for (int32_t dj = 0; dj < 2; ++dj) {
          const int32_t fi = 2 * i + di, fj = 2 * j + dj;
          const double w = solidAngles.at(fi, fj);
          const Rgb& v = faces[(static_cast<int64_t>(face) * size + fi) * size + fj];
          r += v.r * w, g += v.g * w, b += v.b * w, weight += w;
        }
      half[(static_cast<int64_t>(face) * h + i) * h + j] = {
          static_cast<float>(r / weight), static_cast<float>(g / weight), static_cast<float>(b / weight)};
    }
  };
  const Spread spread = spreadForLight(static_cast<int64_t>(FACES) * h * h);
  return forEachRowOf(FACES * h, h, h, reduceRow, reporter, RowReports::NONE, spread) ? Status::done()
                                                                                      : Status::cancelled();
}

}  // namespace glowsift::bake

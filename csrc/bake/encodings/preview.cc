/*
 * Makes a fixed-size 8-bit picture of a float map, one output pixel at a time. Each pixel is first
 * resampled in linear light, by averaging or by interpolation depending on the map's width, and
 * only then tone-mapped by searching a table of thresholds. The table is built once and then only
 * read, so rows can run in parallel, each writing its own pixels.
 */
#include "bake/encodings/preview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/parallel.h"

namespace glowsift::bake {
namespace {

// Reinhard, then the sRGB curve, to 8 bits. The curve rises, so a value's
// byte is the count of the 255 values at which the byte steps up.
struct ToneSteps {
  double at[255];
  ToneSteps() {
    for (int k = 0; k < 255; ++k) {
      // The byte steps from k to k + 1 at the curve's value (k + 0.5) / 255, taken back through
      // sRGB and then Reinhard. For k = 127, s = 0.5 gives x = 0.214 and a threshold of 0.272. The
      // last s is below 1, so 1 - x stays above 0.
      const double s = (k + 0.5) / 255;
      const double x = s <= 12.92 * 0.0031308 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
      at[k] = x / (1 - x);
    }
  }
  uint8_t byteOf(float v) const {
    // NaN compares false with every threshold, so the search would run to the end and give 255.
    // Negative values give 0 and +infinity 255 without a special case.
    if (std::isnan(v)) return 0;
    return static_cast<uint8_t>(std::upper_bound(at, at + 255, double{v}) - at);
  }
};

Rgb shrunkAt(const Rgb* map, int32_t width, int32_t height, int32_t tx, int32_t ty) {
  const int64_t y0 = static_cast<int64_t>(ty) * height / TILE_HEIGHT;
  // A pixel's end is the next one's start, so blocks neither overlap nor leave gaps: 1000 columns
  // give pixel 1 columns 3 to 6. The max keeps one row when the map has fewer rows than the tile.
  const int64_t y1 = std::max(y0 + 1, static_cast<int64_t>(ty + 1) * height / TILE_HEIGHT);
  const int64_t x0 = static_cast<int64_t>(tx) * width / TILE_WIDTH;
  const int64_t x1 = std::max(x0 + 1, static_cast<int64_t>(tx + 1) * width / TILE_WIDTH);
  double r = 0, g = 0, b = 0;
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      const Rgb& t = map[y * width + x];
      r += t.r;
      g += t.g;
      b += t.b;
    }
  const double n = static_cast<double>((y1 - y0) * (x1 - x0));
  return {static_cast<float>(r / n), static_cast<float>(g / n), static_cast<float>(b / n)};
}

Rgb enlargedAt(const Rgb* map, int32_t width, int32_t height, int32_t tx, int32_t ty) {
  const double y = std::clamp((ty + 0.5) * height / TILE_HEIGHT - 0.5, 0.0, height - 1.0);
  const int32_t y0 = static_cast<int32_t>(y);
  const int32_t y1 = std::min(height - 1, y0 + 1);
  const double fy = y - y0;
  const double x = (tx + 0.5) * width / TILE_WIDTH - 0.5;
  // Floor, not a cast, since x can be negative: with width 128, pixel 0 has x = -0.25, so x0 = -1
  // and fx = 0.75. Adding width before the remainder turns -1 into column 127, blended 1/4 with
  // 3/4 of column 0.
  const int32_t x0 = static_cast<int32_t>(std::floor(x));
  const double fx = x - x0;
  const int32_t xa = (x0 + width) % width, xb = (x0 + 1) % width;
  const auto at = [&](int32_t row, int32_t column, int c) { return double{(&map[row * width + column].r)[c]}; };
  float out[3];
  for (int c = 0; c < 3; ++c) {
    const double top = at(y0, xa, c) * (1 - fx) + at(y0, xb, c) * fx;
    const double bottom = at(y1, xa, c) * (1 - fx) + at(y1, xb, c) * fx;
    out[c] = static_cast<float>(top * (1 - fy) + bottom * fy);
  }
  return {out[0], out[1], out[2]};
}

}  // namespace

void previewTile(const Rgb* map, int32_t width, int32_t height, uint8_t* pixels, Spread spread) {
  static const ToneSteps steps;
  forEachRowSpread(spread, TILE_HEIGHT, TILE_WIDTH, TILE_WIDTH, [&](int32_t ty, int32_t begin, int32_t end) {
    for (int32_t tx = begin; tx < end; ++tx) {
      // Width alone decides; a wide map with few rows still takes the averaging path.
      const Rgb v = width >= TILE_WIDTH ? shrunkAt(map, width, height, tx, ty) : enlargedAt(map, width, height, tx, ty);
      uint8_t* p = pixels + (static_cast<size_t>(ty) * TILE_WIDTH + tx) * 3;
      p[0] = steps.byteOf(v.r);
      p[1] = steps.byteOf(v.g);
      p[2] = steps.byteOf(v.b);
    }
  });
}

}  // namespace glowsift::bake

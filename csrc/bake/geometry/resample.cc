#include "bake/geometry/resample.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "bake/geometry/cube.h"
#include "bake/geometry/overlap.h"
#include "bake/sources/sources.h"
#include "common/latlong.h"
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

// The panorama texel holding direction d, as (x, y).
std::pair<int32_t, int32_t> panoramaTexelOf(int32_t width, int32_t height, Vec3 d) {
  const PanoramaPoint p = panoramaPoint(width, height, d);
  return {wrapColumn(static_cast<int64_t>(std::floor(p.x)), width),
          std::clamp(static_cast<int32_t>(p.y), 0, height - 1)};
}

// The mean of n x n nearest lookups on an even grid over texel (i, j) of
// `face`, weighted by their solid angles: a panorama far coarser than the
// cube. A texel whose corners and centre all fall in one panorama texel
// lies within it (its edges are far shorter than the panorama texel's
// curvature): its mean is that texel, with no lookups.
template <class Texel>
Rgb footprintMean(const Texel& texel, int32_t width, int32_t height, int face, int32_t i, int32_t j, int32_t size,
                  int n) {
  const auto centre =
      panoramaTexelOf(width, height, cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size)));
  bool within = true;
  for (int corner = 0; corner < 4 && within; ++corner) {
    const float s = -1.0f + 2.0f * static_cast<float>(j + corner % 2) / static_cast<float>(size);
    const float t = -1.0f + 2.0f * static_cast<float>(i + corner / 2) / static_cast<float>(size);
    within = panoramaTexelOf(width, height, cubeFaceDirection(face, s, t)) == centre;
  }
  // Not at a pole, where one panorama texel's corner holds a whole fan of them.
  if (within && centre.second > 0 && centre.second < height - 1) return texel(centre.first, centre.second);
  const float step = 2.0f / static_cast<float>(size * n);
  double r = 0, g = 0, b = 0, weight = 0;
  for (int a = 0; a < n; ++a)
    for (int c = 0; c < n; ++c) {
      const float s = -1.0f + step * (static_cast<float>(j * n + c) + 0.5f);
      const float t = -1.0f + step * (static_cast<float>(i * n + a) + 0.5f);
      const Rgb v = panoramaNearest(texel, width, height, cubeFaceDirection(face, s, t));
      const double r2 = 1.0 + static_cast<double>(s) * s + static_cast<double>(t) * t;
      const double w = 1.0 / (r2 * std::sqrt(r2));
      r += v.r * w, g += v.g * w, b += v.b * w, weight += w;
    }
  return {static_cast<float>(r / weight), static_cast<float>(g / weight), static_cast<float>(b / weight)};
}

// The directions of the panorama's grid corners (common/latlong.h), from
// each row's and column's sines, found once.
class CornerGrid {
 public:
  explicit CornerGrid(const Panorama& p) : width_(p.width) {
    for (int32_t y = 0; y <= p.height; ++y) {
      const double t = latLongPolar(y, p.height);
      sinT_.push_back(std::sin(t)), cosT_.push_back(std::cos(t));
    }
    for (int32_t x = 0; x < p.width; ++x) {
      const double phi = latLongAzimuth(x, p.width);
      cosP_.push_back(std::cos(phi)), sinP_.push_back(std::sin(phi));
    }
  }
  Vec3 at(int64_t x, int32_t y) const {
    const auto k = static_cast<size_t>(((x % width_) + width_) % width_);
    return {static_cast<float>(sinT_[y] * cosP_[k]), static_cast<float>(cosT_[y]),
            static_cast<float>(sinT_[y] * sinP_[k])};
  }

 private:
  int32_t width_;
  std::vector<double> sinT_, cosT_, cosP_, sinP_;
};

// The panorama rows and columns a cube texel's footprint may reach: its
// boundary traced at `steps` points an edge (a great-circle edge bulges
// toward the pole between its corners, by its length squared: fewer points
// on smaller texels keep that under the texel of margin), a texel beyond;
// every column near a pole, where one texel can wrap the axis.
struct PanoramaSpan {
  int32_t top, bottom;
  int64_t first, columns;
};
PanoramaSpan spanOf(const Panorama& p, int face, int32_t i, int32_t j, int32_t size) {
  const int steps = size >= 128 ? 2 : size >= 32 ? 4 : 16;
  const PanoramaPoint centre =
      panoramaPoint(p.width, p.height, cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size)));
  float left = 0, right = 0, top = centre.y, bottom = centre.y;
  const float s0 = -1.0f + 2.0f * static_cast<float>(j) / static_cast<float>(size);
  const float t0 = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(size);
  const float side = 2.0f / static_cast<float>(size);
  for (int edge = 0; edge < 4; ++edge)
    for (int k = 0; k < steps; ++k) {
      const float u = side * static_cast<float>(k) / static_cast<float>(steps);
      const float s = edge == 0 ? s0 + u : edge == 1 ? s0 + side : edge == 2 ? s0 + side - u : s0;
      const float t = edge == 0 ? t0 : edge == 1 ? t0 + u : edge == 2 ? t0 + side : t0 + side - u;
      const PanoramaPoint q = panoramaPoint(p.width, p.height, cubeFaceDirection(face, s, t));
      float dx = q.x - centre.x;
      dx -= static_cast<float>(p.width) * std::round(dx / static_cast<float>(p.width));
      left = std::min(left, dx), right = std::max(right, dx), top = std::min(top, q.y), bottom = std::max(bottom, q.y);
    }
  const int32_t first = std::max(0, static_cast<int32_t>(top) - 1);
  const int32_t last = std::min(p.height - 1, static_cast<int32_t>(bottom) + 1);
  // Within two rows of a pole (a texel holding the pole spans every column).
  const bool pole = first <= 2 || last >= p.height - 3;
  if (pole) return {first <= 2 ? 0 : first, last >= p.height - 3 ? p.height - 1 : last, 0, p.width};
  const auto begin = static_cast<int64_t>(std::floor(centre.x + left)) - 1;
  const int64_t columns =
      std::min<int64_t>(p.width, static_cast<int64_t>(std::floor(centre.x + right)) + 1 - begin + 1);
  return {first, last, begin, columns};
}

// The panorama's grid corners projected onto one face over a window of
// rows and (unwrapped) columns, so that the cube texels of a run along a
// row, whose footprints overlap, project each corner once.
struct FaceCorners {
  int64_t firstColumn = 0, columns = 0;
  int32_t firstRow = 0, rows = 0;
  std::vector<FacePoint2> points;
  std::vector<uint8_t> valid;

  // Corners (x, y) for x in [x0, x1] and y in [y0, y1].
  void project(const CornerGrid& grid, int face, int64_t x0, int64_t x1, int32_t y0, int32_t y1) {
    firstColumn = x0, columns = x1 - x0, firstRow = y0, rows = y1 - y0;
    points.resize(static_cast<size_t>((columns + 1) * (rows + 1)));
    valid.resize(points.size());
    for (int32_t y = 0; y <= rows; ++y)
      for (int64_t x = 0; x <= columns; ++x) {
        const size_t k = static_cast<size_t>(y * (columns + 1) + x);
        valid[k] = onFaceAt(face, grid.at(x0 + x, y0 + y), points[k]);
      }
  }
  size_t at(int64_t x, int32_t y) const {
    return static_cast<size_t>((y - firstRow) * (columns + 1) + (x - firstColumn));
  }
};

// Texel (i, j) of `face` as the exact mean of the panorama over its
// footprint `span`, read through `texel` and through `second`, from corners
// projected over a window that holds the span.
struct TexelMeans {
  Rgb first, second;
};
template <class Texel, class Second>
TexelMeans exactFootprint(const Texel& texel, const Second& second, const Panorama& p, const FaceCorners& corners,
                          const PanoramaSpan& span, int32_t i, int32_t j, int32_t size) {
  const double s0 = -1.0 + 2.0 * j / size, s1 = -1.0 + 2.0 * (j + 1) / size;
  const double t0 = -1.0 + 2.0 * i / size, t1 = -1.0 + 2.0 * (i + 1) / size;
  const size_t down = static_cast<size_t>(corners.columns + 1);
  double sums[6] = {}, weight = 0;
  for (int32_t y = span.top; y <= span.bottom; ++y)
    for (int64_t x = span.first; x < span.first + span.columns; ++x) {
      const size_t k = corners.at(x, y);
      const size_t around[4] = {k, k + 1, k + 1 + down, k + down};
      if (!(corners.valid[around[0]] & corners.valid[around[1]] & corners.valid[around[2]] & corners.valid[around[3]]))
        continue;
      const FacePoint2 quad[4] = {corners.points[around[0]], corners.points[around[1]], corners.points[around[2]],
                                  corners.points[around[3]]};
      double sLow = quad[0].s, sHigh = sLow, tLow = quad[0].t, tHigh = tLow;
      for (const FacePoint2& q : quad)
        sLow = std::min(sLow, q.s), sHigh = std::max(sHigh, q.s), tLow = std::min(tLow, q.t),
        tHigh = std::max(tHigh, q.t);
      if (sHigh <= s0 || sLow >= s1 || tHigh <= t0 || tLow >= t1) continue;
      const bool inside = sLow >= s0 && sHigh <= s1 && tLow >= t0 && tHigh <= t1;
      const double w = inside ? polygonSolidAngle(quad, 4) : sharedSolidAngle(quad, i, j, size);
      if (!(w > 0.0)) continue;
      const int32_t px = wrapColumn(x, p.width);
      const Rgb v = texel(px, y), u = second(px, y);
      sums[0] += v.r * w, sums[1] += v.g * w, sums[2] += v.b * w;
      sums[3] += u.r * w, sums[4] += u.g * w, sums[5] += u.b * w;
      weight += w;
    }
  const auto mean = [&](const double* c) {
    return Rgb{static_cast<float>(c[0] / weight), static_cast<float>(c[1] / weight), static_cast<float>(c[2] / weight)};
  };
  return {mean(sums), mean(sums + 3)};
}

// The spans of the texels [begin, end) of a face row, their columns moved
// by whole turns next to the first's, and the window that holds them all;
// false where no window under a turn wide does (near a pole).
bool spansOfRun(const Panorama& p, int face, int32_t i, int32_t begin, int32_t end, int32_t size,
                std::vector<PanoramaSpan>& spans, PanoramaSpan& window) {
  spans.clear();
  for (int32_t j = begin; j < end; ++j) spans.push_back(spanOf(p, face, i, j, size));
  window = spans[0];
  int64_t last = window.first + window.columns;
  for (PanoramaSpan& s : spans) {
    if (s.columns >= p.width) return false;
    s.first += p.width * static_cast<int64_t>(std::llround(static_cast<double>(spans[0].first - s.first) / p.width));
    window.top = std::min(window.top, s.top), window.bottom = std::max(window.bottom, s.bottom);
    window.first = std::min(window.first, s.first), last = std::max(last, s.first + s.columns);
  }
  window.columns = last - window.first;
  return window.columns < p.width;
}

// Below this width a panorama texel spans more than about a degree and a
// half, too far for its edges to be straight on a face: the footprint mean
// is then a quadrature of nearest lookups, 16 x 16 a texel.
constexpr int32_t EXACT_WIDTH = 256;

}  // namespace

// Each cube texel t is the mean of the panorama over its footprint:
//   L(t) = sum_p L_p |p n t| / sum_p |p n t|
// over the panorama texels p it overlaps, |p n t| the solid angle they
// share (p's corners projected onto t's face and clipped against t's
// square). This is exact for the piecewise-constant map a panorama is, at
// every ratio of the two grids: nothing aliases, nothing from beyond the
// footprint bleeds in, a thin bright line keeps its light. What is left is
// second order in the panorama texel's angle a: its parallels drawn as
// chords (area moved between neighbours, about a^2 / 8 of a texel) and each
// overlap's solid angle from the density at its centroid.
Status cubeFromPanorama(const Panorama& panorama, const std::vector<CompactSource>& sources,
                        const std::vector<CompactSource>& lights, int32_t size, Rgb* faces, Rgb* whole,
                        Reporter& reporter) {
  const int32_t width = panorama.width, height = panorama.height;
  // A texel's footprint reaches at most its half-diagonal (under 1.5 / size
  // radians) and a panorama texel beyond.
  const double margin = 1.5 / size + 2.0 * PI_DOUBLE / height;
  const Background background(panorama, sources, margin), lit(panorama, lights, margin);
  const auto plain = [&](int32_t x, int32_t y) { return panorama.texels[static_cast<int64_t>(y) * width + x]; };
  const auto masked = [&](int32_t x, int32_t y) { return background.texel(x, y); };
  const auto withoutLights = [&](int32_t x, int32_t y) { return lit.texel(x, y); };
  const CornerGrid grid(panorama);
  const auto resampleRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    std::vector<PanoramaSpan> spans;
    PanoramaSpan window{};
    FaceCorners corners;
    const bool shared = width >= EXACT_WIDTH && spansOfRun(panorama, face, i, begin, end, size, spans, window);
    if (shared) corners.project(grid, face, window.first, window.first + window.columns, window.top, window.bottom + 1);
    for (int32_t j = begin; j < end; ++j) {
      const int64_t index = static_cast<int64_t>(row) * size + j;
      const Vec3 d = normalized(cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size)));
      const bool near = background.near(d), nearLight = lit.near(d);
      if (width < EXACT_WIDTH) {
        faces[index] = near ? footprintMean(masked, width, height, face, i, j, size, 16)
                            : footprintMean(plain, width, height, face, i, j, size, 16);
        if (whole)
          whole[index] = nearLight ? footprintMean(withoutLights, width, height, face, i, j, size, 16)
                                   : footprintMean(plain, width, height, face, i, j, size, 16);
        continue;
      }
      const PanoramaSpan span = shared ? spans[static_cast<size_t>(j - begin)] : spanOf(panorama, face, i, j, size);
      if (!shared) corners.project(grid, face, span.first, span.first + span.columns, span.top, span.bottom + 1);
      // Away from every source all three read the panorama as it is.
      const TexelMeans m = !near       ? exactFootprint(plain, plain, panorama, corners, span, i, j, size)
                           : nearLight ? exactFootprint(masked, withoutLights, panorama, corners, span, i, j, size)
                                       : exactFootprint(masked, plain, panorama, corners, span, i, j, size);
      faces[index] = m.first;
      if (whole) whole[index] = m.second;
    }
  };
  return forEachRowOf(FACES * size, size, 8, resampleRow, reporter, RowReports::NONE) ? Status::done()
                                                                                      : Status::cancelled();
}

bool resamplesExactly(int32_t width) { return width >= EXACT_WIDTH; }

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

#include "bake/sources/sources.h"

#include <algorithm>
#include <cmath>

#include "bake/geometry/cube.h"
#include "bake/sources/cap_medians.h"
#include "common/parallel.h"

namespace glowsift::bake {
namespace {

// Candidates are over this many times their surroundings; a set too large
// to be compact is searched again at this ratio times 4, 16 and 64.
constexpr double CANDIDATE_RATIO = 32.0;
constexpr int REFINEMENTS = 3;
// Bright texels, added back from their own texels: over this many times the
// lesser of their surroundings and the map's mean.
constexpr double BRIGHT_RATIO = 8.0;
// The surroundings: the median of the cells within a window far larger than
// any compact source, so that one covers few of its cells.
constexpr double CELL_ANGLE = 2.0 * DEGREE;
constexpr double SURROUNDINGS_ANGLE = 12.0 * DEGREE;
constexpr double MAX_SOURCE_RADIUS = 5.0 * DEGREE;
// A source adds at least this share of the map's light; fainter ones are
// left to the kernels, whose error on them is below this.
constexpr double MIN_SHARE = 1e-4;
// Below this share of the map's mean luminance a surrounding counts as this.
constexpr double DARK_FLOOR = 1e-3;

double angleBetween(Vec3 a, Vec3 b) { return std::acos(std::clamp(dot(a, b), -1.0, 1.0)); }

Vec3 normalizedSum(double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
}

// Every point (x, y) of a width x height lat-long grid whose centre
// (`directionOf(x, y)`) lies within `radius` of the unit direction `centre`,
// row by row: only the rows and the span of columns the cap can reach are
// looked at.
template <class DirectionOf, class Visit>
void forEachInCap(int32_t width, int32_t height, Vec3 centre, double radius, const DirectionOf& directionOf,
                  Visit&& visit) {
  const double theta = std::acos(std::clamp(static_cast<double>(centre.y), -1.0, 1.0));
  const double phi = std::atan2(centre.z, centre.x);
  const double cosRadius = std::cos(radius);
  const auto first = static_cast<int32_t>(std::max(0.0, std::floor((theta - radius) / PI_DOUBLE * height)));
  const auto last = static_cast<int32_t>(std::min(height - 1.0, std::floor((theta + radius) / PI_DOUBLE * height)));
  const bool holdsPole = theta - radius <= 0.0 || theta + radius >= PI_DOUBLE;
  for (int32_t y = first; y <= last; ++y) {
    const double sinNearest = std::min(std::sin(PI_DOUBLE * y / height), std::sin(PI_DOUBLE * (y + 1) / height));
    int64_t begin = 0, count = width;
    if (!holdsPole && std::sin(radius) < sinNearest) {
      // Within the row, the cap spans asin(sin r / sin t) either side in azimuth.
      const double half = std::asin(std::sin(radius) / sinNearest) / (2.0 * PI_DOUBLE) * width + 1.0;
      const double column = (phi / (2.0 * PI_DOUBLE) + 0.5) * width - 0.5;
      begin = static_cast<int64_t>(std::floor(column - half));
      count = std::min<int64_t>(width, static_cast<int64_t>(std::ceil(column + half)) - begin + 1);
    }
    for (int64_t k = 0; k < count; ++k) {
      const auto x = static_cast<int32_t>(((begin + k) % width + width) % width);
      const Vec3 d = directionOf(x, y);
      if (dot(d, centre) >= cosRadius) visit(x, y, d);
    }
  }
}

// The centre directions of a panorama's texels.
auto texelDirections(const Panorama& p) {
  return [&p](int32_t x, int32_t y) { return panoramaDirection(x + 0.5, y + 0.5, p.width, p.height); };
}

struct Candidate {
  int64_t index;
  float luminance, surroundings;
};

// The panorama in cells of about CELL_ANGLE: each cell's mean luminance, the
// median of those around it, and the map's mean luminance over the sphere.
class Surroundings {
 public:
  explicit Surroundings(const Panorama& p)
      : side_(std::max(1, static_cast<int>(p.width * CELL_ANGLE / (2.0 * PI_DOUBLE)))),
        columns_((p.width + side_ - 1) / side_),
        rows_((p.height + side_ - 1) / side_),
        mean_(static_cast<size_t>(columns_) * rows_) {
    // One range a row (the chunk is the whole row), so each row's light is its own.
    std::vector<double> rowLight(rows_, 0.0);
    forEachRow(rows_, columns_, columns_, [&](int32_t row, int32_t begin, int32_t end) {
      double rowSum = 0.0;
      for (int32_t column = begin; column < end; ++column) {
        double sum = 0.0, light = 0.0;
        int64_t count = 0;
        for (int32_t y = row * side_; y < std::min(p.height, (row + 1) * side_); ++y) {
          const double omega = panoramaTexelSolidAngle(y, p.width, p.height);
          for (int32_t x = column * side_; x < std::min(p.width, (column + 1) * side_); ++x, ++count) {
            const float v = luminance(p.texels[static_cast<int64_t>(y) * p.width + x]);
            sum += v, light += v * omega;
          }
        }
        mean_[static_cast<size_t>(row) * columns_ + column] = static_cast<float>(sum / count);
        rowSum += light;
      }
      rowLight[row] = rowSum;
    });
    double light = 0.0;
    for (double l : rowLight) light += l;
    meanLuminance_ = light / (4.0 * PI_DOUBLE);
    const float floor = static_cast<float>(DARK_FLOOR * std::max(0.0, meanLuminance_));
    std::vector<Vec3> directions(mean_.size());
    for (int32_t row = 0; row < rows_; ++row)
      for (int32_t column = 0; column < columns_; ++column)
        directions[static_cast<size_t>(row) * columns_ + column] =
            panoramaDirection(column + 0.5, row + 0.5, columns_, rows_);
    const auto cellDirection = [&](int32_t x, int32_t y) { return directions[static_cast<size_t>(y) * columns_ + x]; };
    // The cells of a row all see the same cap turned about the axis: its
    // cells are found around column 0, and capMedians turns it.
    const auto capOf = [&](int32_t row) {
      std::vector<std::pair<int32_t, int32_t>> cap;
      forEachInCap(columns_, rows_, cellDirection(0, row), SURROUNDINGS_ANGLE, cellDirection,
                   [&](int32_t x, int32_t y, Vec3) { cap.emplace_back(x, y); });
      return cap;
    };
    median_ = capMedians(mean_, columns_, rows_, capOf);
    for (float& m : median_) m = std::max(floor, m);
  }

  // The surroundings of texel (x, y): never below a small share of the mean.
  float at(int32_t x, int32_t y) const { return median_[static_cast<size_t>(y / side_) * columns_ + x / side_]; }
  double meanLuminance() const { return meanLuminance_; }

 private:
  int side_, columns_, rows_;
  std::vector<float> mean_, median_;
  double meanLuminance_ = 0.0;
};

// What `pick(x, y, index, item)` keeps of the texels of `p`, in index
// order: counted row by row, then written in place, so that the list is
// made once (on a textured map it can hold a large share of the texels).
template <class Item, class Pick>
std::vector<Item> texelsWhere(const Panorama& p, const Pick& pick) {
  std::vector<int64_t> starts(static_cast<size_t>(p.height) + 1, 0);
  forEachRow(p.height, 1, 1, [&](int32_t y, int32_t, int32_t) {
    Item item;
    for (int32_t x = 0; x < p.width; ++x) starts[y + 1] += pick(x, y, static_cast<int64_t>(y) * p.width + x, item);
  });
  for (int32_t y = 0; y < p.height; ++y) starts[y + 1] += starts[y];
  std::vector<Item> all(static_cast<size_t>(starts[p.height]));
  forEachRow(p.height, 1, 1, [&](int32_t y, int32_t, int32_t) {
    Item item;
    for (int64_t x = 0, at = starts[y]; x < p.width; ++x)
      if (pick(static_cast<int32_t>(x), y, static_cast<int64_t>(y) * p.width + x, item)) all[at++] = item;
  });
  return all;
}

std::vector<Candidate> candidatesOf(const Panorama& p, const Surroundings& around) {
  return texelsWhere<Candidate>(p, [&](int32_t x, int32_t y, int64_t index, Candidate& out) {
    const float v = luminance(p.texels[index]), s = around.at(x, y);
    if (!(v > CANDIDATE_RATIO * s)) return false;
    out = {index, v, s};
    return true;
  });
}

// Where texel `index` stands in `sorted` (candidates by index), or npos.
constexpr size_t NOWHERE = static_cast<size_t>(-1);
size_t positionOf(const std::vector<Candidate>& sorted, int64_t index) {
  const auto at =
      std::lower_bound(sorted.begin(), sorted.end(), index, [](const Candidate& c, int64_t i) { return c.index < i; });
  return at != sorted.end() && at->index == index ? static_cast<size_t>(at - sorted.begin()) : NOWHERE;
}

// The connected sets of `candidates` (sorted by index), eight neighbours a
// texel, wrapping in azimuth.
std::vector<std::vector<Candidate>> connectedSets(const std::vector<Candidate>& candidates, int32_t width,
                                                  int32_t height) {
  std::vector<std::vector<Candidate>> sets;
  std::vector<bool> seen(candidates.size(), false);
  std::vector<size_t> queue;
  for (size_t start = 0; start < candidates.size(); ++start) {
    if (seen[start]) continue;
    seen[start] = true;
    queue.assign(1, start);
    std::vector<Candidate> set;
    while (!queue.empty()) {
      const Candidate c = candidates[queue.back()];
      queue.pop_back();
      set.push_back(c);
      const auto x = static_cast<int32_t>(c.index % width), y = static_cast<int32_t>(c.index / width);
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t ny = y + dy, nx = ((x + dx) % width + width) % width;
          if (ny < 0 || ny >= height) continue;
          const size_t k = positionOf(candidates, static_cast<int64_t>(ny) * width + nx);
          if (k != NOWHERE && !seen[k]) seen[k] = true, queue.push_back(k);
        }
    }
    std::sort(set.begin(), set.end(), [](const Candidate& a, const Candidate& b) { return a.index < b.index; });
    sets.push_back(std::move(set));
  }
  return sets;
}

// A set's centre (the centroid of its excess), the radius of the cap
// around it that holds every texel whole, and its excess light.
struct Extent {
  Vec3 centre;
  double radius, light;
};
Extent extentOf(const std::vector<Candidate>& set, int32_t width, int32_t height) {
  double x = 0, y = 0, z = 0, light = 0;
  for (const Candidate& c : set) {
    const auto cy = static_cast<int32_t>(c.index / width);
    const Vec3 d = panoramaDirection(c.index % width + 0.5, cy + 0.5, width, height);
    const double w = (c.luminance - c.surroundings) * panoramaTexelSolidAngle(cy, width, height);
    x += w * d.x, y += w * d.y, z += w * d.z, light += w;
  }
  const Vec3 centre = normalizedSum(x, y, z);
  double radius = 0;
  for (const Candidate& c : set)
    radius = std::max(
        radius, angleBetween(centre, panoramaDirection(c.index % width + 0.5,
                                                       static_cast<double>(c.index / width) + 0.5, width, height)));
  // Half a texel's diagonal: the whole of the farthest texel.
  return {centre, radius + 0.71 * PI_DOUBLE / height, light};
}

// The compact sets among `candidates`: a set too large is searched again
// for brighter cores at a higher ratio.
void compactSets(const std::vector<Candidate>& candidates, const Panorama& p, int refinement,
                 std::vector<Extent>& found) {
  for (const std::vector<Candidate>& set : connectedSets(candidates, p.width, p.height)) {
    const Extent extent = extentOf(set, p.width, p.height);
    if (extent.radius <= MAX_SOURCE_RADIUS) {
      found.push_back(extent);
    } else if (refinement < REFINEMENTS) {
      const double ratio = CANDIDATE_RATIO * std::pow(4.0, refinement + 1);
      std::vector<Candidate> brighter;
      for (const Candidate& c : set)
        if (c.luminance > ratio * c.surroundings) brighter.push_back(c);
      compactSets(brighter, p, refinement + 1, found);
    }
  }
}

// The mean radiance of the ring just outside a cap, leaving out candidates
// of any source: what the sky would hold where the source is.
Rgb ringMean(const Panorama& p, Vec3 centre, double capRadius, const std::vector<Candidate>& candidates) {
  const double width = std::max({capRadius, 1.0 * DEGREE, 3.0 * PI_DOUBLE / p.height});
  const double cosInner = std::cos(capRadius);
  double r = 0, g = 0, b = 0, weight = 0;
  forEachInCap(p.width, p.height, centre, capRadius + width, texelDirections(p), [&](int32_t x, int32_t y, Vec3 d) {
    const int64_t index = static_cast<int64_t>(y) * p.width + x;
    if (dot(d, centre) >= cosInner || positionOf(candidates, index) != NOWHERE) return;
    const double omega = panoramaTexelSolidAngle(y, p.width, p.height);
    const Rgb& v = p.texels[index];
    r += v.r * omega, g += v.g * omega, b += v.b * omega, weight += omega;
  });
  if (weight <= 0.0) return {0, 0, 0};
  return {static_cast<float>(r / weight), static_cast<float>(g / weight), static_cast<float>(b / weight)};
}

// The rows of a cap and the sky beside each: the mean of the two texels
// just beyond either end of the row, past any bright texels there (a core
// found inside a large bright disc is filled from the sky beyond the disc).
template <class IsBright>
std::vector<CapRow> capRows(const Panorama& p, Vec3 centre, double capRadius, const IsBright& bright) {
  std::vector<CapRow> rows;
  forEachInCap(p.width, p.height, centre, capRadius, texelDirections(p), [&](int32_t x, int32_t y, Vec3) {
    if (rows.empty() || rows.back().y != y) rows.push_back({y, x, 0, {}, {}});
    ++rows.back().count;
  });
  const auto at = [&](int64_t x, int32_t y) -> const Rgb& {
    return p.texels[static_cast<int64_t>(y) * p.width + ((x % p.width) + p.width) % p.width];
  };
  const auto wrapped = [&](int64_t x) { return ((x % p.width) + p.width) % p.width; };
  for (CapRow& row : rows) {
    int64_t left = row.first - 1, right = row.first + row.count;
    while (right - left < p.width && bright(wrapped(left), row.y)) --left;
    while (right - left < p.width && bright(wrapped(right), row.y)) ++right;
    row.left = lerp(at(left, row.y), at(left - 1, row.y), 0.5f);
    row.right = lerp(at(right, row.y), at(right + 1, row.y), 0.5f);
  }
  return rows;
}

// The diameter of a source, in radians, from three integrals of its excess
// luminance e: its light P = integral e, its peak e_max (the brightest
// texel) and its second moment about the centroid <r^2>, less the texels'
// own spread (Sheppard: (h_x^2 + h_y^2) / 12 a texel). It is the disc of
// radius rho with the limb darkening I ~ 1 - u (1 - mu) that has all three:
//   A = P / (pi e_max) = rho^2 (3 - u) / 3,
//   <r^2> = rho^2 (15 - 7u) / (10 (3 - u)),
// so <r^2> / A = 3 (15 - 7u) / (10 (3 - u)^2) gives u (0.5 for an even
// disc, 0.6 for u = 1), then rho. Anti-aliased edge texels change none of
// the three beyond their own spread, and a blur that keeps the core keeps
// e_max; a plain (sum e w)^2 / sum e^2 w counts half-covered texels as area.
double diameterOf(double light, double peak, double secondMoment) {
  if (!(peak > 0.0) || !(light > 0.0)) return 0.0;
  const double area = light / (PI_DOUBLE * peak);
  const double ratio = std::clamp(secondMoment / area, 0.5, 0.6);
  // 3 (15 - 7u) / (10 (3 - u)^2) rises from 0.5 to 0.6 over u in [0, 1]: bisection.
  double low = 0.0, high = 1.0;
  for (int k = 0; k < 40; ++k) {
    const double u = 0.5 * (low + high);
    (3.0 * (15.0 - 7.0 * u) / (10.0 * (3.0 - u) * (3.0 - u)) < ratio ? low : high) = u;
  }
  const double u = 0.5 * (low + high);
  return 2.0 * std::sqrt(3.0 * area / (3.0 - u));
}

// Describes the last of `sources` by the light it hands over, from its
// cap's texels: its irradiance, the centroid of its excess, its diameter
// (diameterOf) and the solid angle of a disc that wide. False when it holds
// no excess light.
bool describeLast(const Panorama& p, std::vector<CompactSource>& sources) {
  const size_t k = sources.size() - 1;
  double r = 0, g = 0, b = 0, x = 0, y = 0, z = 0, first = 0, peak = 0;
  forEachSourceTexel(p, sources, k, [&](const SourceTexel& t) {
    r += t.excess.r * t.solidAngle, g += t.excess.g * t.solidAngle, b += t.excess.b * t.solidAngle;
    const double e = std::max(0.0f, luminance(t.excess));
    x += e * t.solidAngle * t.direction.x, y += e * t.solidAngle * t.direction.y;
    z += e * t.solidAngle * t.direction.z;
    first += e * t.solidAngle, peak = std::max(peak, e);
  });
  if (!(first > 0.0)) return false;
  CompactSource& s = sources[k];
  s.irradiance = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
  s.direction = normalizedSum(x, y, z);
  double second = 0;
  forEachSourceTexel(p, sources, k, [&](const SourceTexel& t) {
    const double e = std::max(0.0f, luminance(t.excess)) * t.solidAngle;
    const double dx = t.direction.x - s.direction.x, dy = t.direction.y - s.direction.y,
                 dz = t.direction.z - s.direction.z;
    const double hy = PI_DOUBLE / p.height,
                 hx = 2.0 * PI_DOUBLE / p.width * std::sqrt(1.0 - t.direction.y * t.direction.y);
    second += e * (dx * dx + dy * dy + dz * dz - (hx * hx + hy * hy) / 12.0);
  });
  const double diameter = diameterOf(first, peak, std::max(0.0, second / first));
  s.angularDiameter = static_cast<float>(diameter / DEGREE);
  s.solidAngle = static_cast<float>(2.0 * PI_DOUBLE * (1.0 - std::cos(diameter / 2.0)));
  return true;
}

}  // namespace

bool capHolds(const CompactSource& source, Vec3 d) {
  return dot(d, source.centre) >= std::cos(static_cast<double>(source.capRadius));
}

Background::Background(const Panorama& panorama, const std::vector<CompactSource>& sources, double margin)
    : panorama_(panorama), sources_(sources) {
  for (const CompactSource& s : sources) cosReach_.push_back(std::cos(std::min(PI_DOUBLE, s.capRadius + margin)));
}

bool Background::near(Vec3 d) const {
  for (size_t k = 0; k < sources_.size(); ++k)
    if (dot(d, sources_[k].centre) >= cosReach_[k]) return true;
  return false;
}

Rgb skyBehind(const Panorama& p, const CompactSource& s, int32_t x, int32_t y) {
  const Rgb& v = p.texels[static_cast<int64_t>(y) * p.width + x];
  Rgb sky = s.surroundings;
  if (!s.rows.empty() && y >= s.rows.front().y && y <= s.rows.back().y) {
    const CapRow& row = s.rows[static_cast<size_t>(y - s.rows.front().y)];
    if (row.count < p.width) {
      const int64_t offset = ((x - row.first) % p.width + p.width) % p.width;
      const float t = static_cast<float>(offset + 1) / static_cast<float>(row.count + 1);
      sky = lerp(row.left, row.right, std::min(1.0f, t));
    }
  }
  return {std::min(sky.r, v.r), std::min(sky.g, v.g), std::min(sky.b, v.b)};
}

Rgb Background::texel(int32_t x, int32_t y) const {
  const Vec3 d = panoramaDirection(x + 0.5, y + 0.5, panorama_.width, panorama_.height);
  for (const CompactSource& s : sources_)
    if (capHolds(s, d)) return skyBehind(panorama_, s, x, y);
  return panorama_.texels[static_cast<int64_t>(y) * panorama_.width + x];
}

void forEachSourceTexel(const Panorama& p, const std::vector<CompactSource>& sources, size_t k,
                        const std::function<void(const SourceTexel&)>& visit) {
  const CompactSource& s = sources[k];
  forEachInCap(p.width, p.height, s.centre, s.capRadius, texelDirections(p), [&](int32_t x, int32_t y, Vec3 d) {
    for (size_t j = 0; j < k; ++j)
      if (capHolds(sources[j], d)) return;
    const Rgb& v = p.texels[static_cast<int64_t>(y) * p.width + x];
    const Rgb sky = skyBehind(p, s, x, y);
    visit({x, y, d, panoramaTexelSolidAngle(y, p.width, p.height), {v.r - sky.r, v.g - sky.g, v.b - sky.b}});
  });
}

double meanLuminance(const Panorama& p) {
  // Each row's light on its own, added in row order: the same sum on any pool.
  std::vector<double> rowLight(static_cast<size_t>(p.height), 0.0);
  forEachRow(p.height, p.width, p.width, [&](int32_t y, int32_t begin, int32_t end) {
    double sum = 0.0;
    for (int32_t x = begin; x < end; ++x) sum += luminance(p.texels[static_cast<int64_t>(y) * p.width + x]);
    rowLight[static_cast<size_t>(y)] = sum * panoramaTexelSolidAngle(y, p.width, p.height);
  });
  double light = 0.0;
  for (const double l : rowLight) light += l;
  return light / (4.0 * PI_DOUBLE);
}

std::vector<CompactSource> findCompactSources(const Panorama& p) {
  std::vector<SourceTexel> unused;
  return findSources(p, unused);
}

namespace {

// Bright texels: over BRIGHT_RATIO times the lesser of their
// surroundings and the map's mean luminance.
std::vector<int64_t> brightTexels(const Panorama& p, const Surroundings& around) {
  const auto mean = static_cast<float>(around.meanLuminance());
  return texelsWhere<int64_t>(p, [&](int32_t x, int32_t y, int64_t index, int64_t& out) {
    if (!(luminance(p.texels[index]) > BRIGHT_RATIO * std::min(around.at(x, y), mean))) return false;
    out = index;
    return true;
  });
}

// The bright texels outside every cap, each with its light above the sky
// behind it: runs of them along a row filled between the texels just
// beyond either end.
std::vector<SourceTexel> scatteredLight(const Panorama& p, const std::vector<int64_t>& bright,
                                        const std::vector<CompactSource>& sources) {
  std::vector<SourceTexel> out;
  const auto at = [&](int64_t x, int32_t y) -> const Rgb& {
    return p.texels[static_cast<int64_t>(y) * p.width + ((x % p.width) + p.width) % p.width];
  };
  for (size_t begin = 0, end = 0; begin < bright.size(); begin = end) {
    // A run: consecutive texels of one row.
    for (end = begin + 1;
         end < bright.size() && bright[end] == bright[end - 1] + 1 && bright[end] / p.width == bright[begin] / p.width;
         ++end) {
    }
    const auto y = static_cast<int32_t>(bright[begin] / p.width);
    const int64_t first = bright[begin] % p.width, count = static_cast<int64_t>(end - begin);
    if (count >= p.width) continue;
    const Rgb& left = at(first - 1, y);
    const Rgb& right = at(first + count, y);
    for (int64_t k = 0; k < count; ++k) {
      const auto x = static_cast<int32_t>(first + k);
      const Vec3 d = panoramaDirection(x + 0.5, y + 0.5, p.width, p.height);
      bool held = false;
      for (const CompactSource& s : sources) held |= capHolds(s, d);
      if (held) continue;
      const Rgb sky = lerp(left, right, static_cast<float>(k + 1) / static_cast<float>(count + 1));
      const Rgb& v = at(x, y);
      const Rgb excess{std::max(0.0f, v.r - sky.r), std::max(0.0f, v.g - sky.g), std::max(0.0f, v.b - sky.b)};
      if (luminance(excess) > 0.0f) out.push_back({x, y, d, panoramaTexelSolidAngle(y, p.width, p.height), excess});
    }
  }
  return out;
}

}  // namespace

std::vector<CompactSource> findSources(const Panorama& p, std::vector<SourceTexel>& scattered) {
  scattered.clear();
  if (p.width < 2 || p.height < 1) return {};
  const Surroundings around(p);
  if (!(around.meanLuminance() > 0.0)) return {};
  const std::vector<Candidate> candidates = candidatesOf(p, around);
  const std::vector<int64_t> bright = brightTexels(p, around);
  const auto isBright = [&](int64_t x, int32_t y) {
    return std::binary_search(bright.begin(), bright.end(), static_cast<int64_t>(y) * p.width + x);
  };
  std::vector<Extent> sets;
  compactSets(candidates, p, 0, sets);
  const double least = MIN_SHARE * 4.0 * PI_DOUBLE * around.meanLuminance();
  std::erase_if(sets, [&](const Extent& e) { return !(e.light >= least); });
  std::stable_sort(sets.begin(), sets.end(), [](const Extent& a, const Extent& b) { return a.light > b.light; });
  if (sets.size() > MAX_SOURCES) sets.resize(MAX_SOURCES);

  std::vector<CompactSource> sources;
  for (const Extent& e : sets) {
    // Two rows beyond the last candidate: the texels a soft edge lights.
    const double capRadius = e.radius + 2.0 * PI_DOUBLE / p.height;
    sources.push_back({e.centre,
                       static_cast<float>(capRadius),
                       ringMean(p, e.centre, capRadius, candidates),
                       capRows(p, e.centre, static_cast<float>(capRadius), isBright),
                       e.centre,
                       {0, 0, 0},
                       0.0f,
                       0.0f});
    if (!describeLast(p, sources)) sources.pop_back();
  }
  scattered = scatteredLight(p, bright, sources);
  return sources;
}

}  // namespace glowsift::bake

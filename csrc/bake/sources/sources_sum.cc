#include "bake/sources/sources_sum.h"

#include <algorithm>
#include <cmath>

#include "bake/geometry/cube.h"
#include "bake/geometry/overlap.h"
#include "bake/kernels/core_sum.h"
#include "bake/kernels/specular.h"
#include "common/ggx.h"
#include "common/parallel.h"
#include "common/sh.h"
#include "common/small_floats.h"

namespace glowsift::bake {
namespace {

// Bins at most this wide (radians, about 0.3 degrees): every kernel has a
// kink at n.l = 0, which a source on the horizon straddles, and the light
// of a bin there is off by about its width / 8 of its cosine-weighted share.
constexpr double WIDEST_BIN = 0.005;
// GGX bins as a share of alpha, the lobe's angular scale: a bin's light at
// its centroid is off from the bin's own integral by about
// (bin / alpha)^2 / 12 of the kernel at its peak, 0.25 % here.
constexpr double GGX_BIN_SHARE = 1.0 / 6;
// The bins a wide area of scattered bright texels fills at most.
constexpr double SCATTERED_BINS = 4096;

// A source's light gathered into one direction: the texels of a square of
// the tangent plane at the source's centre, their irradiance added, at the
// centroid of their (positive) excess. The kernel is smooth across a bin, so
// the bin's sum at the centroid is the texels' own sum to second order.
struct SourceBin {
  Vec3 d;
  double r, g, b;
  size_t source;
};

std::vector<SourceBin> binsOf(const Panorama& p, const std::vector<CompactSource>& sources, double binAngle) {
  struct Entry {
    int64_t key;
    SourceTexel texel;
  };
  std::vector<SourceBin> bins;
  for (size_t k = 0; k < sources.size(); ++k) {
    const Vec3 c = sources[k].centre;
    const Frame f = frameAround(c);
    std::vector<Entry> entries;
    forEachSourceTexel(p, sources, k, [&](const SourceTexel& t) {
      const double along = dot(t.direction, c) * binAngle;
      const auto u = static_cast<int64_t>(std::floor(dot(t.direction, f.t) / along));
      const auto v = static_cast<int64_t>(std::floor(dot(t.direction, f.b) / along));
      entries.push_back({((u + (1 << 20)) << 21) + (v + (1 << 20)), t});
    });
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (size_t begin = 0, end = 0; begin < entries.size(); begin = end) {
      double r = 0, g = 0, b = 0, x = 0, y = 0, z = 0, gx = 0, gy = 0, gz = 0;
      for (end = begin; end < entries.size() && entries[end].key == entries[begin].key; ++end) {
        const SourceTexel& t = entries[end].texel;
        const double w = t.solidAngle, e = std::max(0.0f, luminance(t.excess)) * w;
        r += t.excess.r * w, g += t.excess.g * w, b += t.excess.b * w;
        x += e * t.direction.x, y += e * t.direction.y, z += e * t.direction.z;
        gx += w * t.direction.x, gy += w * t.direction.y, gz += w * t.direction.z;
      }
      // Where nothing in the bin is brighter than the sky behind it, its centre.
      if (!(x * x + y * y + z * z > 0.0)) x = gx, y = gy, z = gz;
      const double length = std::sqrt(x * x + y * y + z * z);
      bins.push_back({{static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)},
                      r,
                      g,
                      b,
                      k});
    }
  }
  return bins;
}

// A kernel's weight per unit solid angle at cosine c from n, unnormalised
// (the bins are divided by the same kernel's quadrature): in float for the
// bins' lanes (branch-free, inline), and in double for that quadrature.
struct BinWeight {
  bool lobe;
  float a2m1, scale;  // GGX: alpha^2 - 1 and alpha^2 / pi; cosine: 1 / pi
  double a2;
  static BinWeight cosine() { return {false, 0.0f, static_cast<float>(1.0 / PI_DOUBLE), 0.0}; }
  static BinWeight ggx(double a2) {
    return {true, static_cast<float>(a2 - 1.0), static_cast<float>(a2 / PI_DOUBLE), a2};
  }
  float operator()(float c) const {
    const float positive = c > 0.0f ? c : 0.0f;
    const float denominator = lobe ? ggxDenominator(positive, a2m1) : 1.0f;
    return scale * positive / (denominator * denominator);
  }
  double exact(double c) const {
    if (!(c > 0.0)) return 0.0;
    return lobe ? ggxKernel(c, a2) : c / PI_DOUBLE;
  }
};

// The bins in lanes, source after source, each source's run padded to
// whole lanes with bins of no light. A source's bins all lie within
// `reach` radians of its centre: an output whose horizon the whole cap is
// below gets nothing from it and skips it.
constexpr int BIN_LANES = 8;
struct BinLanes {
  std::vector<float> x, y, z, r, g, b;
  struct Run {
    size_t begin, end;
    Vec3 centre;
    double sinReach;
  };
  std::vector<Run> runs;
};

BinLanes binLanes(const std::vector<SourceBin>& bins, const std::vector<CompactSource>& sources,
                  const std::vector<double>& quadrature) {
  BinLanes lanes;
  for (size_t k = 0; k < sources.size(); ++k) {
    const size_t begin = lanes.x.size();
    double nearest = 1.0;
    for (const SourceBin& bin : bins) {
      if (bin.source != k) continue;
      const double q = quadrature[k] > 0.0 ? quadrature[k] : 1.0;
      lanes.x.push_back(bin.d.x), lanes.y.push_back(bin.d.y), lanes.z.push_back(bin.d.z);
      lanes.r.push_back(static_cast<float>(bin.r / q)), lanes.g.push_back(static_cast<float>(bin.g / q)),
          lanes.b.push_back(static_cast<float>(bin.b / q));
      nearest = std::min(nearest, dot(bin.d, sources[k].centre));
    }
    while (lanes.x.size() % BIN_LANES != 0)
      for (auto* v : {&lanes.x, &lanes.y, &lanes.z, &lanes.r, &lanes.g, &lanes.b}) v->push_back(0.0f);
    // A thousandth of a radian spare for the floats' rounding of the directions.
    const double reach = std::acos(std::clamp(nearest, -1.0, 1.0)) + 1e-3;
    lanes.runs.push_back({begin, lanes.x.size(), sources[k].centre, std::sin(std::min(reach, HALF_PI_DOUBLE))});
  }
  return lanes;
}

}  // namespace

// What a source's bins add at n: sum over bins of their light times
// weight(n . d), in float lanes, each lane its own running sum and the
// lanes added in order. Every term is positive, so each lane's sum is
// within (bins / 8) 2^-24 of the exact one: under 1e-4 of the source's part
// for 10^4 bins, a fifth of a half float's step; the map's texels never
// hold that many at the bins' own size.
GLOWSIFT_LANE_CLONES
Rgb binSum(const BinLanes& lanes, size_t begin, size_t end, Vec3 n, const BinWeight& weight) {
  float r[BIN_LANES] = {}, g[BIN_LANES] = {}, b[BIN_LANES] = {};
  for (size_t k = begin; k < end; k += BIN_LANES)
    for (int l = 0; l < BIN_LANES; ++l) {
      const size_t q = k + l;
      const float w = weight(n.x * lanes.x[q] + n.y * lanes.y[q] + n.z * lanes.z[q]);
      r[l] += lanes.r[q] * w, g[l] += lanes.g[q] * w, b[l] += lanes.b[q] * w;
    }
  Rgb sum{0, 0, 0};
  for (int l = 0; l < BIN_LANES; ++l) sum.r += r[l], sum.g += g[l], sum.b += b[l];
  return sum;
}

namespace {

// Sum over the texels of a cube of `size` of weight(n . centre) times the
// texel's solid angle, for each source: rows summed on the pool, each into
// its own slot, then added in row order, the same on any number of threads.
std::vector<double> quadratureAtCentres(const std::vector<CompactSource>& sources, int32_t size,
                                        const BinWeight& weight) {
  const size_t count = sources.size();
  std::vector<double> rows(static_cast<size_t>(FACES) * size * count, 0.0);
  const TexelSolidAngles solidAngles(size);
  forEachRowSpread(spreadForLight(int64_t{FACES} * size * size * static_cast<int64_t>(count)), FACES * size, size, size,
                   [&](int32_t row, int32_t, int32_t) {
                     const int face = row / size;
                     const int32_t i = row % size;
                     double* sums = rows.data() + static_cast<size_t>(row) * count;
                     for (int32_t j = 0; j < size; ++j) {
                       const Vec3 n = normalized(cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size)));
                       for (size_t k = 0; k < count; ++k)
                         sums[k] += weight.exact(dot(n, sources[k].centre)) * solidAngles.at(i, j);
                     }
                   });
  std::vector<double> quadrature(count, 0.0);
  for (size_t row = 0; row < rows.size() / std::max<size_t>(count, 1); ++row)
    for (size_t k = 0; k < count; ++k) quadrature[k] += rows[row * count + k];
  return quadrature;
}

// Each texel of a cube plus sum over bins of its irradiance times
// weight(n . d): the kernel's weight per unit solid angle, already divided
// by the kernel's integral. A coarse cube's texels, each its centre's value
// times its solid angle, add up a source's light to within their
// quadrature's error (0.4 % for a wide lobe on 8 x 8 faces): each source's
// bins are scaled by what that sum gives at its centre, so that every level
// keeps the map's energy, for a shift of the texels by as much.
Status addThroughKernel(const std::vector<SourceBin>& bins, const std::vector<CompactSource>& sources, int32_t size,
                        Rgb* faces, Reporter& reporter, const BinWeight& weight) {
  const BinLanes lanes = binLanes(bins, sources, quadratureAtCentres(sources, size, weight));
  const auto addRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    for (int32_t j = begin; j < end; ++j) {
      const Vec3 n = normalized(cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size)));
      double r = 0, g = 0, b = 0;
      for (const BinLanes::Run& run : lanes.runs) {
        if (dot(n, run.centre) < -run.sinReach) continue;
        const Rgb sum = binSum(lanes, run.begin, run.end, n, weight);
        r += sum.r, g += sum.g, b += sum.b;
      }
      Rgb& out = faces[static_cast<int64_t>(row) * size + j];
      out = {static_cast<float>(out.r + r), static_cast<float>(out.g + g), static_cast<float>(out.b + b)};
    }
  };
  const Spread spread = spreadForKernel(int64_t{FACES} * size * size * static_cast<int64_t>(lanes.x.size()));
  return forEachRowOf(FACES * size, size, size, addRow, reporter, RowReports::NONE, spread) ? Status::done()
                                                                                            : Status::cancelled();
}

// The footprint mean of each cube texel, times `sign`: every texel's
// irradiance split among the cube texels it overlaps by the overlaps' solid
// angles, then divided by each cube texel's solid angle.
void addFootprints(const Panorama& p, const std::vector<SourceTexel>& texels, double sign, int32_t size, Rgb* faces) {
  struct Part {
    int64_t index;
    double r, g, b;
  };
  std::vector<Part> parts;
  std::vector<TexelShare> shares;
  for (const SourceTexel& t : texels) {
    cubeTexelsOverlapping(p, t.x, t.y, size, shares);
    double total = 0;
    for (const TexelShare& s : shares) total += s.solidAngle;
    for (const TexelShare& s : shares) {
      const double w = sign * t.solidAngle * s.solidAngle / total;
      parts.push_back({s.index, t.excess.r * w, t.excess.g * w, t.excess.b * w});
    }
  }
  std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.index < b.index; });
  for (size_t begin = 0, end = 0; begin < parts.size(); begin = end) {
    double r = 0, g = 0, b = 0;
    for (end = begin; end < parts.size() && parts[end].index == parts[begin].index; ++end)
      r += parts[end].r, g += parts[end].g, b += parts[end].b;
    const int64_t index = parts[begin].index;
    const auto i = static_cast<int32_t>(index / size % size), j = static_cast<int32_t>(index % size);
    const double omega = texelSolidAngle(i, j, size);
    Rgb& out = faces[index];
    out = {static_cast<float>(out.r + r / omega), static_cast<float>(out.g + g / omega),
           static_cast<float>(out.b + b / omega)};
  }
}

// Scattered texels in bins of about `binAngle` on the cube's faces, each at
// the centroid of its light, and the bins in clusters of two sizes: a texel
// of a 64-texel face, and those in turn in a texel of a 16-texel face. Each
// cluster also stands as one bin, its light at its centroid, for outputs
// far enough away that the kernel varies little across it.
struct Cluster {
  Vec3 centre;
  double cosRadius, sinRadius, light;
  size_t first, count;  // of the clusters or bins below it
  SourceBin whole;
};
struct ScatteredBins {
  std::vector<SourceBin> bins;
  std::vector<Cluster> fine, coarse;  // over bins, over fine clusters
};
constexpr int32_t COARSE_FACE = 16, FINE_FACE = 64;
// A texel's largest angle from its centre to a corner, on faces of these sizes.
constexpr double COARSE_RADIUS = 0.09, FINE_RADIUS = 0.023;

// The cell of face coordinate c on a face of n cells.
int64_t cellOf(float c, int64_t n) {
  return std::clamp<int64_t>(static_cast<int64_t>((c + 1.0f) * 0.5f * static_cast<float>(n)), 0, n - 1);
}
int64_t cubeCellOf(const FacePoint& p, int64_t n) { return (p.face * n + cellOf(p.t, n)) * n + cellOf(p.s, n); }

// One bin standing for the light of `bins`.
SourceBin binOf(const SourceBin* bins, size_t count, Vec3 fallback) {
  double r = 0, g = 0, b = 0, x = 0, y = 0, z = 0;
  for (size_t k = 0; k < count; ++k) {
    const double e = 0.2126 * bins[k].r + 0.7152 * bins[k].g + 0.0722 * bins[k].b;
    r += bins[k].r, g += bins[k].g, b += bins[k].b, x += e * bins[k].d.x, y += e * bins[k].d.y, z += e * bins[k].d.z;
  }
  const double length = std::sqrt(x * x + y * y + z * z);
  const Vec3 d = length > 0.0 ? Vec3{static_cast<float>(x / length), static_cast<float>(y / length),
                                     static_cast<float>(z / length)}
                              : fallback;
  return {d, r, g, b, 0};
}

// Clusters over runs of `items` with the same cell of a face of `faceSize`
// (`cellOfItem`), each bounded by a cap of `radius` around its cell's centre.
template <class CellOfItem>
std::vector<Cluster> clustersOf(size_t items, const CellOfItem& cellOfItem, int32_t faceSize, double radius) {
  std::vector<Cluster> clusters;
  for (size_t k = 0; k < items; ++k) {
    const int64_t cell = cellOfItem(k);
    if (clusters.empty() || cellOfItem(clusters.back().first) != cell) {
      const int face = static_cast<int>(cell / (int64_t{faceSize} * faceSize));
      const auto i = static_cast<int32_t>(cell / faceSize % faceSize), j = static_cast<int32_t>(cell % faceSize);
      const Vec3 centre = normalized(cubeFaceDirection(face, texelCentre(j, faceSize), texelCentre(i, faceSize)));
      clusters.push_back({centre, std::cos(radius), std::sin(radius), 0.0, k, 0, {}});
    }
    ++clusters.back().count;
  }
  return clusters;
}

ScatteredBins scatteredBins(const std::vector<SourceTexel>& texels, double binAngle) {
  const auto cells = static_cast<int64_t>(std::ceil(2.0 / binAngle));
  struct Entry {
    int64_t coarse, fine, key;
    const SourceTexel* texel;
  };
  std::vector<Entry> entries;
  for (const SourceTexel& t : texels) {
    const FacePoint p = facePoint(t.direction);
    entries.push_back({cubeCellOf(p, COARSE_FACE), cubeCellOf(p, FINE_FACE), cubeCellOf(p, cells), &t});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.coarse != b.coarse ? a.coarse < b.coarse : a.fine != b.fine ? a.fine < b.fine : a.key < b.key;
  });
  ScatteredBins out;
  std::vector<int64_t> fineCell;
  for (size_t begin = 0, end = 0; begin < entries.size(); begin = end) {
    double r = 0, g = 0, b = 0, x = 0, y = 0, z = 0;
    for (end = begin; end < entries.size() && entries[end].key == entries[begin].key; ++end) {
      const SourceTexel& t = *entries[end].texel;
      const double w = t.solidAngle, e = luminance(t.excess) * w;
      r += t.excess.r * w, g += t.excess.g * w, b += t.excess.b * w;
      x += e * t.direction.x, y += e * t.direction.y, z += e * t.direction.z;
    }
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0)) continue;
    out.bins.push_back(
        {{static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)}, r, g, b, 0});
    fineCell.push_back(entries[begin].fine);
  }
  out.fine = clustersOf(
      out.bins.size(), [&](size_t k) { return fineCell[k]; }, FINE_FACE, FINE_RADIUS);
  const auto coarseOfFine = [&](size_t k) {
    const int64_t cell = fineCell[out.fine[k].first];
    const int64_t ratio = FINE_FACE / COARSE_FACE, face = cell / (int64_t{FINE_FACE} * FINE_FACE);
    const int64_t i = cell / FINE_FACE % FINE_FACE / ratio, j = cell % FINE_FACE / ratio;
    return (face * COARSE_FACE + i) * COARSE_FACE + j;
  };
  out.coarse = clustersOf(out.fine.size(), coarseOfFine, COARSE_FACE, COARSE_RADIUS);
  std::vector<SourceBin> fineWholes;
  for (Cluster& c : out.fine) {
    c.whole = binOf(out.bins.data() + c.first, c.count, c.centre);
    c.light = 0.2126 * c.whole.r + 0.7152 * c.whole.g + 0.0722 * c.whole.b;
    fineWholes.push_back(c.whole);
  }
  for (Cluster& c : out.coarse) {
    c.whole = binOf(fineWholes.data() + c.first, c.count, c.centre);
    c.light = 0.2126 * c.whole.r + 0.7152 * c.whole.g + 0.0722 * c.whole.b;
  }
  return out;
}

// Each bin size's bins, found by the size (few sizes, so a list).
template <class Bins>
struct BinsBySize {
  std::vector<std::pair<double, std::unique_ptr<Bins>>> made;
  template <class Make>
  const Bins& of(double binAngle, const Make& make) {
    for (const auto& [angle, bins] : made)
      if (angle == binAngle) return *bins;
    made.emplace_back(binAngle, std::make_unique<Bins>(make()));
    return *made.back().second;
  }
};

}  // namespace

struct BinCache::Store {
  BinsBySize<std::vector<SourceBin>> sources;
  BinsBySize<ScatteredBins> scattered;
};
BinCache::BinCache() : store_(std::make_unique<Store>()) {}
BinCache::~BinCache() = default;

namespace {

// The sources' bins of `binAngle`, made on first need.
const std::vector<SourceBin>& sourceBins(BinCache& cache, const Panorama& p, const std::vector<CompactSource>& sources,
                                         double binAngle) {
  return cache.store().sources.of(binAngle, [&] { return binsOf(p, sources, binAngle); });
}
const ScatteredBins& scatteredBinsOf(BinCache& cache, const std::vector<SourceTexel>& texels, double binAngle) {
  return cache.store().scattered.of(binAngle, [&] { return scatteredBins(texels, binAngle); });
}

// c_k += sum over bins of their light times Y_k at their direction.
void addBinsSH9(const std::vector<SourceBin>& bins, float radiance[27]) {
  double sums[27] = {};
  for (const SourceBin& bin : bins) {
    double y[9];
    shBasis9(bin.d.x, bin.d.y, bin.d.z, y);
    for (int k = 0; k < 9; ++k)
      sums[3 * k] += bin.r * y[k], sums[3 * k + 1] += bin.g * y[k], sums[3 * k + 2] += bin.b * y[k];
  }
  for (int k = 0; k < 27; ++k) radiance[k] = saturatedFloat(radiance[k] + sums[k]);
}

}  // namespace

// The bins' part of each texel: sum over bins of their light times
// weight(n . d), a weight per unit solid angle normalised as the output is.
// A cluster is taken whole, its light at its centroid, where its light
// times the range of the weight across it (the weight at its nearest and
// its farthest point from n) is under 1e-5 of the texel's output: the
// centroid's error is far below that range. A coarse cluster that is not
// is opened into its fine ones, and those into their bins.
template <class Weight>
Status addBins(const ScatteredBins& b, int32_t size, Rgb* faces, Reporter& reporter, const Weight& weight) {
  const auto addRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    for (int32_t j = begin; j < end; ++j) {
      const Vec3 n = normalized(cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size)));
      Rgb& out = faces[static_cast<int64_t>(row) * size + j];
      const double tolerance = 1e-5 * std::max(0.0f, luminance(out));
      double r = 0, g = 0, bl = 0;
      const auto add = [&](const SourceBin& bin) {
        const double c = dot(n, bin.d);
        if (c <= 0.0) return;
        const double w = weight(c);
        r += bin.r * w, g += bin.g * w, bl += bin.b * w;
      };
      const auto takenWhole = [&](const Cluster& cluster) {
        const double c = dot(n, cluster.centre);
        const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
        const double nearest = c >= cluster.cosRadius ? 1.0 : c * cluster.cosRadius + s * cluster.sinRadius;
        const double farthest = c * cluster.cosRadius - s * cluster.sinRadius;
        if (!(cluster.light * (weight(nearest) - weight(std::max(0.0, farthest))) < tolerance)) return false;
        add(cluster.whole);
        return true;
      };
      for (const Cluster& coarse : b.coarse) {
        if (takenWhole(coarse)) continue;
        for (size_t f = coarse.first; f < coarse.first + coarse.count; ++f) {
          const Cluster& fine = b.fine[f];
          if (takenWhole(fine)) continue;
          for (size_t k = fine.first; k < fine.first + fine.count; ++k) add(b.bins[k]);
        }
      }
      out = {static_cast<float>(out.r + r), static_cast<float>(out.g + g), static_cast<float>(out.b + bl)};
    }
  };
  const Spread spread =
      spreadForKernel(int64_t{FACES} * size * size * static_cast<int64_t>(b.coarse.size() + b.fine.size()));
  return forEachRowOf(FACES * size, size, 4, addRow, reporter, RowReports::NONE, spread) ? Status::done()
                                                                                         : Status::cancelled();
}

Status addScattered(const std::vector<SourceTexel>& texels, SourceKernel kernel, float roughness, int32_t size,
                    Rgb* faces, Reporter& reporter, BinCache& cache) {
  if (texels.empty()) return Status::done();
  if (kernel == SourceKernel::COSINE)
    return addBins(scatteredBinsOf(cache, texels, WIDEST_BIN), size, faces, reporter,
                   [](double c) { return std::max(0.0, c) / PI_DOUBLE; });
  const double alpha = static_cast<double>(roughness) * roughness;
  const double a2 = alpha * alpha;
  const double normaliser = 1.0 / ggxKernelIntegral(a2);
  // Bins of alpha / 6, but no more of them than a wide bright area fills at
  // SCATTERED_BINS: a lobe far sharper than the bake's levels (a renderer's
  // mirror-like mip) then takes a large soft box in bins of a fraction of a
  // degree, not texel by texel.
  double solidAngle = 0.0;
  for (const SourceTexel& t : texels) solidAngle += t.solidAngle;
  const double binAngle = std::max(std::min(WIDEST_BIN, GGX_BIN_SHARE * alpha), std::sqrt(solidAngle / SCATTERED_BINS));
  const double scale = a2 / PI_DOUBLE * normaliser, a2m1 = a2 - 1.0;
  return addBins(scatteredBinsOf(cache, texels, binAngle), size, faces, reporter,
                 [=](double c) { return c > 0.0 ? ggxKernelAt(c, a2m1, scale) : 0.0; });
}

void addScatteredSH9(const std::vector<SourceTexel>& texels, float radiance[27], BinCache& cache) {
  addBinsSH9(scatteredBinsOf(cache, texels, WIDEST_BIN).bins, radiance);
}

void subtractFootprints(const Panorama& p, const std::vector<SourceTexel>& texels, int32_t size, Rgb* faces) {
  addFootprints(p, texels, -1.0, size, faces);
}

double ggxKernelIntegral(double a2) {
  // The kernel peaks within about 2 alpha of the pole: a fine midpoint rule.
  constexpr int STEPS = 1 << 16;
  const double step = HALF_PI_DOUBLE / STEPS;
  double sum = 0;
  for (int k = 0; k < STEPS; ++k) {
    const double theta = (k + 0.5) * step;
    sum += ggxKernel(std::cos(theta), a2) * std::sin(theta);
  }
  return 2.0 * PI_DOUBLE * sum * step;
}

// The sources' part of each output, from L = background + sum of excess:
// GGX: integral e(l) D(h) (n.l) dl / integral D(h) (n.l) dl, the integral
//   over the excess at full resolution (in bins far finer than the lobe),
//   the normaliser the cube's own quadrature of the kernel (addThroughKernel);
// COSINE: (1 / pi) integral e(l) max(0, n.l) dl.
Status addSources(const Panorama& p, const std::vector<CompactSource>& sources, SourceKernel kernel, float roughness,
                  int32_t size, Rgb* faces, Reporter& reporter, BinCache& cache) {
  if (sources.empty()) return Status::done();
  if (kernel == SourceKernel::COSINE)
    return addThroughKernel(sourceBins(cache, p, sources, WIDEST_BIN), sources, size, faces, reporter,
                            BinWeight::cosine());
  const double alpha = static_cast<double>(roughness) * roughness;
  return addThroughKernel(sourceBins(cache, p, sources, std::min(WIDEST_BIN, GGX_BIN_SHARE * alpha)), sources, size,
                          faces, reporter, BinWeight::ggx(alpha * alpha));
}

// c_k += integral e(l) Y_k(l) dl.
void addSourcesSH9(const Panorama& p, const std::vector<CompactSource>& sources, float radiance[27], BinCache& cache) {
  addBinsSH9(sourceBins(cache, p, sources, WIDEST_BIN), radiance);
}

}  // namespace glowsift::bake

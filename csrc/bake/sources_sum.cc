#include "bake/sources_sum.h"

#include <algorithm>
#include <cmath>

#include "bake/core_sum.h"
#include "bake/cube.h"
#include "bake/diffuse.h"
#include "bake/overlap.h"
#include "bake/specular.h"
#include "common/parallel.h"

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
      // Where nothing in the bin is brighter than the surroundings, its centre.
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

// Each texel of a cube plus sum over bins of its irradiance times
// weight(n . d): the kernel's weight per unit solid angle, already divided
// by the kernel's integral. A coarse cube's texels, each its centre's value
// times its solid angle, add up a source's light to within their
// quadrature's error (0.4 % for a wide lobe on 8 x 8 faces): each source's
// bins are scaled by what that sum gives at its centre, so that every level
// keeps the map's energy, for a shift of the texels by as much.
template <class Weight>
Status addThroughKernel(std::vector<SourceBin> bins, const std::vector<CompactSource>& sources, int32_t size,
                        Rgb* faces, Reporter& reporter, const Weight& weight) {
  std::vector<double> quadrature(sources.size(), 0.0);
  const TexelSolidAngles solidAngles(size);
  for (int face = 0; face < FACES; ++face)
    for (int32_t i = 0; i < size; ++i)
      for (int32_t j = 0; j < size; ++j) {
        const Vec3 n = normalized(faceDirection(face, texelCentre(j, size), texelCentre(i, size)));
        for (size_t k = 0; k < sources.size(); ++k) {
          const double c = dot(n, sources[k].centre);
          if (c > 0.0) quadrature[k] += weight(c) * solidAngles.at(i, j);
        }
      }
  for (SourceBin& bin : bins)
    if (quadrature[bin.source] > 0.0)
      bin.r /= quadrature[bin.source], bin.g /= quadrature[bin.source], bin.b /= quadrature[bin.source];
  const auto addRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    for (int32_t j = begin; j < end; ++j) {
      const Vec3 n = normalized(faceDirection(face, texelCentre(j, size), texelCentre(i, size)));
      double r = 0, g = 0, b = 0;
      for (const SourceBin& bin : bins) {
        const double c = dot(n, bin.d);
        if (c <= 0.0) continue;
        const double w = weight(c);
        r += bin.r * w, g += bin.g * w, b += bin.b * w;
      }
      Rgb& out = faces[static_cast<int64_t>(row) * size + j];
      out = {static_cast<float>(out.r + r), static_cast<float>(out.g + g), static_cast<float>(out.b + b)};
    }
  };
  return forEachRowOf(FACES * size, size, size, addRow, reporter, RowReports::NONE) ? Status::done()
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
// the centroid of its light, and the bins in groups of a texel of a 16 x 16
// face, each group also as one bin (`whole`) for outputs far enough away
// that the kernel varies little across it. A bin's `source` is its group's
// index.
struct ScatteredBins {
  struct Group {
    Vec3 centre;
    double cosRadius, sinRadius, light;
    size_t first, count;  // of its bins
    SourceBin whole;
  };
  std::vector<SourceBin> bins;
  std::vector<Group> groups;
};
constexpr int32_t GROUP_FACE = 16;
ScatteredBins scatteredBins(const std::vector<SourceTexel>& texels, double binAngle) {
  const auto cells = static_cast<int64_t>(std::ceil(2.0 / binAngle));
  struct Entry {
    int64_t group, key;
    const SourceTexel* texel;
  };
  std::vector<Entry> entries;
  const auto cell = [](float c, int64_t n) {
    return std::clamp<int64_t>(static_cast<int64_t>((c + 1.0f) * 0.5f * static_cast<float>(n)), 0, n - 1);
  };
  for (const SourceTexel& t : texels) {
    const FacePoint p = facePoint(t.direction);
    const int64_t group = (p.face * GROUP_FACE + cell(p.t, GROUP_FACE)) * GROUP_FACE + cell(p.s, GROUP_FACE);
    entries.push_back({group, (p.face * cells + cell(p.t, cells)) * cells + cell(p.s, cells), &t});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.group != b.group ? a.group < b.group : a.key < b.key;
  });
  ScatteredBins out;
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
        {{static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)},
         r,
         g,
         b,
         static_cast<size_t>(entries[begin].group)});
  }
  // The groups, in the order of their bins.
  for (size_t k = 0; k < out.bins.size(); ++k) {
    const size_t group = out.bins[k].source;
    if (out.groups.empty() || out.bins[out.groups.back().first].source != group) {
      const int face = static_cast<int>(group / (GROUP_FACE * GROUP_FACE));
      const auto i = static_cast<int32_t>(group / GROUP_FACE % GROUP_FACE),
                 j = static_cast<int32_t>(group % GROUP_FACE);
      const Vec3 centre = normalized(faceDirection(face, texelCentre(j, GROUP_FACE), texelCentre(i, GROUP_FACE)));
      // A texel of a 16-texel face spans under 0.09 radians from its centre to a corner.
      const double radius = 0.09;
      out.groups.push_back({centre, std::cos(radius), std::sin(radius), 0.0, k, 0, {}});
    }
    ScatteredBins::Group& g = out.groups.back();
    ++g.count;
    g.light += 0.2126 * out.bins[k].r + 0.7152 * out.bins[k].g + 0.0722 * out.bins[k].b;
  }
  for (ScatteredBins::Group& g : out.groups) {
    double r = 0, gr = 0, b = 0, x = 0, y = 0, z = 0;
    for (size_t k = g.first; k < g.first + g.count; ++k) {
      const SourceBin& bin = out.bins[k];
      const double e = 0.2126 * bin.r + 0.7152 * bin.g + 0.0722 * bin.b;
      r += bin.r, gr += bin.g, b += bin.b, x += e * bin.d.x, y += e * bin.d.y, z += e * bin.d.z;
    }
    const double length = std::sqrt(x * x + y * y + z * z);
    g.whole = {length > 0.0 ? Vec3{static_cast<float>(x / length), static_cast<float>(y / length),
                                   static_cast<float>(z / length)}
                            : g.centre,
               r, gr, b, out.bins[g.first].source};
  }
  return out;
}

}  // namespace

// The bins' part of each texel: sum over bins of their light times
// weight(n . d), a weight per unit solid angle normalised as the output is.
// A group is taken whole, its light at its centroid, where its light times
// the range of the weight across it (the weight at its nearest and its
// farthest point from n) is under 1e-5 of the texel's output: the
// centroid's error is far below that range.
template <class Weight>
Status addBins(const ScatteredBins& b, int32_t size, Rgb* faces, Reporter& reporter, const Weight& weight) {
  const auto addRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    for (int32_t j = begin; j < end; ++j) {
      const Vec3 n = normalized(faceDirection(face, texelCentre(j, size), texelCentre(i, size)));
      Rgb& out = faces[static_cast<int64_t>(row) * size + j];
      const double tolerance = 1e-5 * std::max(0.0f, luminance(out));
      double r = 0, g = 0, bl = 0;
      const auto add = [&](const SourceBin& bin) {
        const double c = dot(n, bin.d);
        if (c <= 0.0) return;
        const double w = weight(c);
        r += bin.r * w, g += bin.g * w, bl += bin.b * w;
      };
      for (const ScatteredBins::Group& group : b.groups) {
        const double c = dot(n, group.centre);
        const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
        const double nearest = c >= group.cosRadius ? 1.0 : c * group.cosRadius + s * group.sinRadius;
        const double farthest = c * group.cosRadius - s * group.sinRadius;
        if (group.light * (weight(nearest) - weight(std::max(0.0, farthest))) < tolerance) {
          add(group.whole);
          continue;
        }
        for (size_t k = group.first; k < group.first + group.count; ++k) add(b.bins[k]);
      }
      out = {static_cast<float>(out.r + r), static_cast<float>(out.g + g), static_cast<float>(out.b + bl)};
    }
  };
  return forEachRowOf(FACES * size, size, 4, addRow, reporter, RowReports::NONE) ? Status::done() : Status::cancelled();
}

Status addScattered(const std::vector<SourceTexel>& texels, SourceKernel kernel, float roughness, int32_t size,
                    Rgb* faces, Reporter& reporter) {
  if (texels.empty()) return Status::done();
  if (kernel == SourceKernel::COSINE)
    return addBins(scatteredBins(texels, WIDEST_BIN), size, faces, reporter,
                   [](double c) { return std::max(0.0, c) / PI_DOUBLE; });
  const double alpha = static_cast<double>(roughness) * roughness;
  const double a2 = alpha * alpha;
  const double normaliser = 1.0 / ggxKernelIntegral(a2);
  return addBins(scatteredBins(texels, std::min(WIDEST_BIN, GGX_BIN_SHARE * alpha)), size, faces, reporter,
                 [&](double c) { return c > 0.0 ? ggxKernel(c, a2) * normaliser : 0.0; });
}

void addScatteredSH9(const std::vector<SourceTexel>& texels, float radiance[27]) {
  double sums[27] = {};
  for (const SourceBin& bin : scatteredBins(texels, WIDEST_BIN).bins) {
    double y[9];
    shBasis9(bin.d.x, bin.d.y, bin.d.z, y);
    for (int k = 0; k < 9; ++k)
      sums[3 * k] += bin.r * y[k], sums[3 * k + 1] += bin.g * y[k], sums[3 * k + 2] += bin.b * y[k];
  }
  for (int k = 0; k < 27; ++k) radiance[k] = saturatedFloat(radiance[k] + sums[k]);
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
//   the normaliser the kernel's own exact integral;
// COSINE: (1 / pi) integral e(l) max(0, n.l) dl.
Status addSources(const Panorama& p, const std::vector<CompactSource>& sources, SourceKernel kernel, float roughness,
                  int32_t size, Rgb* faces, Reporter& reporter) {
  if (sources.empty()) return Status::done();
  if (kernel == SourceKernel::COSINE)
    return addThroughKernel(binsOf(p, sources, WIDEST_BIN), sources, size, faces, reporter,
                            [](double c) { return c / PI_DOUBLE; });
  const double alpha = static_cast<double>(roughness) * roughness;
  const double a2 = alpha * alpha;
  const double normaliser = 1.0 / ggxKernelIntegral(a2);
  return addThroughKernel(binsOf(p, sources, std::min(WIDEST_BIN, GGX_BIN_SHARE * alpha)), sources, size, faces,
                          reporter, [&](double c) { return ggxKernel(c, a2) * normaliser; });
}

// c_k += integral e(l) Y_k(l) dl.
void addSourcesSH9(const Panorama& p, const std::vector<CompactSource>& sources, float radiance[27]) {
  double sums[27] = {};
  for (const SourceBin& bin : binsOf(p, sources, WIDEST_BIN)) {
    double y[9];
    shBasis9(bin.d.x, bin.d.y, bin.d.z, y);
    for (int k = 0; k < 9; ++k)
      sums[3 * k] += bin.r * y[k], sums[3 * k + 1] += bin.g * y[k], sums[3 * k + 2] += bin.b * y[k];
  }
  for (int k = 0; k < 27; ++k) radiance[k] = saturatedFloat(radiance[k] + sums[k]);
}

}  // namespace glowsift::bake

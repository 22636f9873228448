#include "bake/specular.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/parallel.h"

namespace glowsift::bake {
namespace {

// Texel pairs a level may sum directly (outputs x hemisphere texels), and
// the face size of the level that takes a lobe's tail.
constexpr double DIRECT_BUDGET = 1.2e8;
constexpr int32_t TAIL_SIZE = 16;

constexpr double PI_D2 = 3.14159265358979323846;

// An orthonormal frame around the unit normal n (Duff et al., branchless).
struct Frame {
  Vec3 t, b;
};
Frame frameAround(Vec3 n) {
  const float sign = std::copysign(1.0f, n.z);
  const float a = -1.0f / (sign + n.z);
  const float b = n.x * n.y * a;
  return {{1.0f + sign * n.x * n.x * a, sign * b, -sign * n.x}, {b, sign + n.y * n.y * a, -n.y}};
}

}  // namespace

double tailShare(double angle, double coreAngle) {
  if (coreAngle <= 0.0) return 1.0;
  const double t = std::clamp((angle - 0.75 * coreAngle) / (0.5 * coreAngle), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

double ggxKernel(double nl, double a2) {
  const double nh2 = (1.0 + nl) / 2.0;
  const double denominator = nh2 * (a2 - 1.0) + 1.0;
  return a2 / (PI_D2 * denominator * denominator) * nl;
}

// The split-sum radiance term with n = v = r:
//   L(r) = integral L(l) D(h) (n.l) dl / integral D(h) (n.l) dl.
// Half vectors h are drawn from D(h)(n.h), so l = reflect(-v, h) has the
// pdf p(l) = D(h)(n.h) / (4 v.h) = D(h) / 4 (v.h = n.h here), and
//   L(r) ~ sum L(l_i) (n.l_i) / sum (n.l_i):
// the D of the weight cancels against the pdf. Filtered importance sampling
// (Krivanek and Colbert): a sample stands for the solid angle
// 1 / (count p(l)), and is read at the pyramid level whose texels have about
// that solid angle (one level up, for the overlap of neighbouring samples),
// so a small bright source is spread over the samples near it, not hit by
// one of them or missed.
std::vector<LobeSample> ggxLobe(float roughness, int count, int32_t sourceSize, float coreAngle) {
  const double alpha = static_cast<double>(roughness) * roughness;
  const double a2 = alpha * alpha;
  const double texelAngle = (PI_D2 / 2) / sourceSize;
  const double texelSolidAngle = 4.0 * PI_D2 / (6.0 * sourceSize * sourceSize);
  const int sectors = std::max(8, count / 16);
  const double growth = 1.0 + 2.0 * PI_D2 / sectors;
  const double end = std::min(PI_D2 / 2, 1.25 * coreAngle);
  std::vector<LobeSample> lobe;
  // A cell of the polar grid: its centre direction, its kernel weight (its
  // share of the core included) and the level whose texels match its size.
  const auto add = [&](double theta, double phi, double solidAngle) {
    const double nl = std::cos(theta);
    const double weight = ggxKernel(nl, a2) * (1.0 - tailShare(theta, coreAngle)) * solidAngle;
    if (nl <= 0.0 || weight <= 0.0) return;
    const double lod = std::max(0.0, 0.5 * std::log2(solidAngle / texelSolidAngle));
    lobe.push_back({{static_cast<float>(std::sin(theta) * std::cos(phi)),
                     static_cast<float>(std::sin(theta) * std::sin(phi)), static_cast<float>(nl)},
                    static_cast<float>(weight),
                    static_cast<float>(lod)});
  };
  const double inner = 2.0 * texelAngle;
  add(0.0, 0.0, 2.0 * PI_D2 * (1.0 - std::cos(inner)));
  for (double a = inner; a < end; a *= growth) {
    const double b = std::min(end, a * growth);
    const double ring = 2.0 * PI_D2 * (std::cos(a) - std::cos(b));
    for (int k = 0; k < sectors; ++k) add(0.5 * (a + b), 2.0 * PI_D2 * (k + 0.5) / sectors, ring / sectors);
  }
  return lobe;
}

// The angle from the reflection within which half of the kernel's weight
// D(h) (n.l) lies, over the hemisphere (a numerical integral in theta).
double halfWeightAngle(double a2) {
  constexpr int STEPS = 4096;
  std::vector<double> cumulative(STEPS + 1, 0.0);
  for (int k = 0; k < STEPS; ++k) {
    const double theta = (k + 0.5) * (PI_D2 / 2) / STEPS;
    cumulative[k + 1] = cumulative[k] + ggxKernel(std::cos(theta), a2) * std::sin(theta);
  }
  for (int k = 0; k <= STEPS; ++k)
    if (cumulative[k] >= 0.5 * cumulative[STEPS]) return k * (PI_D2 / 2) / STEPS;
  return PI_D2 / 2;
}

SpecularScheme specularScheme(float roughness, int32_t sourceSize, int32_t size, int samples) {
  const double alpha = static_cast<double>(roughness) * roughness;
  const double a2 = alpha * alpha;
  const double spread = halfWeightAngle(a2);
  const double outputs = 6.0 * size * size;
  // The coarsest level whose texels are a sixth of the spread or finer, or
  // one coarser (a quarter) when that one costs too much.
  const auto sizeAt = [&](int level) { return sourceSize >> level; };
  const auto finest = [&](double share) {
    int level = 0;
    while (sizeAt(level + 1) >= 1 && (PI_D2 / 2) / sizeAt(level + 1) <= spread * share) ++level;
    return level;
  };
  for (const double share : {1.0 / 6, 1.0 / 4}) {
    const int level = finest(share);
    if (outputs * 3.0 * sizeAt(level) * sizeAt(level) <= DIRECT_BUDGET) return {level, 0.0, 0};
  }
  // Too many texels under the lobe: its core by filtered importance
  // sampling, its tail summed over a coarse level, where the kernel varies
  // slowly across a texel.
  int tail = 0;
  while ((sourceSize >> tail) > TAIL_SIZE) ++tail;
  return {tail, 6.0 * (PI_D2 / 2) / (sourceSize >> tail), samples};
}

// Every texel t of the level below the direct part: its unit direction, its
// solid angle and its radiance.
struct DirectTexel {
  Vec3 d;
  float solidAngle;
  Rgb radiance;
};

Status filterSpecular(const CubePyramid& source, const std::vector<const Rgb*>& levels, int32_t sourceSize,
                      float roughness, int samples, int32_t size, Rgb* faces, Reporter& reporter) {
  const double alpha = static_cast<double>(roughness) * roughness;
  const double a2 = alpha * alpha;
  const SpecularScheme scheme = specularScheme(roughness, sourceSize, size, samples);
  const std::vector<LobeSample> lobe =
      scheme.samples > 0 ? ggxLobe(roughness, scheme.samples, sourceSize, static_cast<float>(scheme.coreAngle))
                         : std::vector<LobeSample>{};
  // The direct part: every texel of its level, and its kernel weight by
  // cosine (times its share of the tail) tabulated finely in n.l.
  const int32_t directSize = sourceSize >> scheme.directLevel;
  std::vector<DirectTexel> direct;
  for (int f = 0; f < FACES; ++f)
    for (int32_t i = 0; i < directSize; ++i)
      for (int32_t j = 0; j < directSize; ++j)
        direct.push_back({normalized(faceDirection(f, texelCentre(j, directSize), texelCentre(i, directSize))),
                          static_cast<float>(texelSolidAngle(i, j, directSize)),
                          levels[scheme.directLevel][(static_cast<int64_t>(f) * directSize + i) * directSize + j]});
  constexpr int TABLE = 8192;
  std::vector<float> weightByCosine(TABLE + 2);
  for (int k = 0; k <= TABLE + 1; ++k) {
    const double c = std::min(1.0, static_cast<double>(k) / TABLE);
    weightByCosine[k] = static_cast<float>(ggxKernel(c, a2) * tailShare(std::acos(c), scheme.coreAngle));
  }
  double coreWeight = 0.0;
  for (const LobeSample& s : lobe) coreWeight += s.weight;
  const auto filterRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    for (int32_t j = begin; j < end; ++j) {
      const Vec3 n = normalized(faceDirection(face, texelCentre(j, size), texelCentre(i, size)));
      double r = 0, g = 0, b = 0, weight = coreWeight;
      if (!lobe.empty()) {
        const Frame f = frameAround(n);
        for (const LobeSample& s : lobe) {
          const Vec3 l{f.t.x * s.l.x + f.b.x * s.l.y + n.x * s.l.z, f.t.y * s.l.x + f.b.y * s.l.y + n.y * s.l.z,
                       f.t.z * s.l.x + f.b.z * s.l.y + n.z * s.l.z};
          const Rgb v = source.trilinear(l, s.lod);
          r += v.r * s.weight, g += v.g * s.weight, b += v.b * s.weight;
        }
      }
      for (const DirectTexel& t : direct) {
        const float c = n.x * t.d.x + n.y * t.d.y + n.z * t.d.z;
        if (c <= 0.0f) continue;
        const float at = c * TABLE;
        const auto k = static_cast<int32_t>(at);
        const float w =
            (weightByCosine[k] + (weightByCosine[k + 1] - weightByCosine[k]) * (at - static_cast<float>(k))) *
            t.solidAngle;
        if (w == 0.0f) continue;
        r += t.radiance.r * w, g += t.radiance.g * w, b += t.radiance.b * w, weight += w;
      }
      faces[static_cast<int64_t>(row) * size + j] = {static_cast<float>(r / weight), static_cast<float>(g / weight),
                                                     static_cast<float>(b / weight)};
    }
  };
  return forEachRowOf(FACES * size, size, 16, filterRow, reporter, RowReports::EACH_ROW) ? Status::done()
                                                                                         : Status::cancelled();
}

}  // namespace glowsift::bake

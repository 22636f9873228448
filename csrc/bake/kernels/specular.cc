#include "bake/kernels/specular.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bake/geometry/cube_cells.h"
#include "bake/kernels/core_sum.h"
#include "common/cpu.h"
#include "common/ggx.h"
#include "common/parallel.h"
#include "common/small_floats.h"

namespace glowsift::bake {
namespace {

// Texel pairs a level may sum directly (outputs x hemisphere texels), and
// the face size of the level that takes a lobe's tail.
constexpr double DIRECT_BUDGET = 1.2e8;
constexpr int32_t TAIL_SIZE = 16;

}  // namespace

TailBounds tailBounds(double coreAngle) {
  if (coreAngle <= 0.0) return {2.0f, 2.0f};
  return {static_cast<float>(std::cos(0.75 * coreAngle)),
          static_cast<float>(std::cos(std::min(HALF_PI_DOUBLE, 1.25 * coreAngle)))};
}

double tailShare(double nl, const TailBounds& bounds) {
  if (bounds.inner > 1.0f) return 1.0;
  const double u = std::clamp((bounds.inner - nl) / (bounds.inner - bounds.outer), 0.0, 1.0);
  return u * u * (3.0 - 2.0 * u);
}

double ggxKernel(double nl, double a2) { return ggxKernelAt(nl, a2 - 1.0, a2 / PI_DOUBLE); }

// The polar grid of `count` cells at most: a cap of two texels around the
// reflection, then rings out to the core's end, each ring `sectors` cells
// wide and the rings growing geometrically so that the cells stay about
// square (a ring's width near 2 pi / sectors of its radius). More sectors
// mean more rings as well: the count is about sectors^2 ln(end / inner) / 2 pi,
// and the grid is the finest that stays within it.
struct PolarGrid {
  int sectors, rings;
};
PolarGrid polarGrid(int count, double inner, double end) {
  if (!(end > inner)) return {0, 0};
  const double span = std::log(end / inner);
  const auto ringsFor = [span](int sectors) {
    return std::max(1, static_cast<int>(std::lround(span / std::log1p(2.0 * PI_DOUBLE / sectors))));
  };
  PolarGrid grid{1, 1};
  for (int sectors = 1; 1 + static_cast<int64_t>(sectors) * ringsFor(sectors) <= count; ++sectors)
    grid = {sectors, ringsFor(sectors)};
  return grid;
}

// The split-sum radiance term with n = v = r:
//   L(r) = integral L(l) K(l) dl / integral K(l) dl,  K = D(h) (n.l).
// The lobe's core is a quadrature on the polar grid around r rather than
// random half vectors: each cell adds L at its centre times K there times
// its solid angle (the weight a sample drawn with pdf K / integral K would
// carry, 1 / (count pdf), taken exactly). As in filtered importance sampling
// (Krivanek and Colbert), L is read at the pyramid level whose texels have
// about the cell's solid angle, so a small bright source is spread over the
// cells near it, not hit by one of them or missed.
std::vector<LobeCell> coreCells(int count, int32_t sourceSize, float coreAngle, double capTexels) {
  const double texelAngle = HALF_PI_DOUBLE / sourceSize;
  const double texelSolidAngle = 4.0 * PI_DOUBLE / (6.0 * sourceSize * sourceSize);
  const double end = std::min(HALF_PI_DOUBLE, 1.25 * coreAngle);
  std::vector<LobeCell> cells;
  const auto add = [&](double theta, double phi, double solidAngle) {
    const double nl = std::cos(theta);
    if (nl <= 0.0) return;
    const double lod = std::max(0.0, 0.5 * std::log2(solidAngle / texelSolidAngle));
    cells.push_back({{static_cast<float>(std::sin(theta) * std::cos(phi)),
                      static_cast<float>(std::sin(theta) * std::sin(phi)), static_cast<float>(nl)},
                     static_cast<float>(lod),
                     nl,
                     solidAngle});
  };
  // `count` sets the grid of a cap of two texels; a smaller cap keeps its
  // sectors and rings and adds rings inward, as many as the span it adds.
  const double two = std::min(2.0 * texelAngle, end);
  const double inner = std::min(capTexels * texelAngle, end);
  PolarGrid grid = polarGrid(count, two, end);
  if (grid.rings > 0 && inner < two)
    grid.rings += static_cast<int>(std::lround(grid.rings * std::log(two / inner) / std::log(end / two)));
  add(0.0, 0.0, 2.0 * PI_DOUBLE * (1.0 - std::cos(inner)));
  const double growth = grid.rings > 0 ? std::pow(end / inner, 1.0 / grid.rings) : 1.0;
  for (int ring = 0; ring < grid.rings; ++ring) {
    const double a = inner * std::pow(growth, ring);
    const double b = ring + 1 == grid.rings ? end : a * growth;
    const double cell = 2.0 * PI_DOUBLE * (std::cos(a) - std::cos(b)) / grid.sectors;
    for (int k = 0; k < grid.sectors; ++k) add(0.5 * (a + b), 2.0 * PI_DOUBLE * (k + 0.5) / grid.sectors, cell);
  }
  return cells;
}

std::vector<float> cellWeights(const std::vector<LobeCell>& cells, float roughness, float coreAngle) {
  const double alpha = static_cast<double>(roughness) * roughness;
  const TailBounds tail = tailBounds(coreAngle);
  std::vector<float> weights;
  for (const LobeCell& c : cells)
    weights.push_back(
        static_cast<float>(ggxKernel(c.nl, alpha * alpha) * (1.0 - tailShare(c.nl, tail)) * c.solidAngle));
  return weights;
}

// The angle from the reflection within which half of the kernel's weight
// D(h) (n.l) lies, over the hemisphere (a numerical integral in theta).
double halfWeightAngle(double a2) {
  constexpr int STEPS = 4096;
  std::vector<double> cumulative(STEPS + 1, 0.0);
  for (int k = 0; k < STEPS; ++k) {
    const double theta = (k + 0.5) * HALF_PI_DOUBLE / STEPS;
    cumulative[k + 1] = cumulative[k] + ggxKernel(std::cos(theta), a2) * std::sin(theta);
  }
  for (int k = 0; k <= STEPS; ++k)
    if (cumulative[k] >= 0.5 * cumulative[STEPS]) return k * HALF_PI_DOUBLE / STEPS;
  return HALF_PI_DOUBLE;
}

int halvingsWithin(int32_t size, double limit, int32_t smallest) {
  int halvings = 0;
  while ((size >> (halvings + 1)) >= smallest && HALF_PI_DOUBLE / (size >> (halvings + 1)) <= limit) ++halvings;
  return halvings;
}

SpecularScheme specularScheme(double spread, int32_t sourceSize, int32_t size, int samples) {
  const double outputs = 6.0 * size * size;
  // The coarsest level whose texels are a sixth of the spread or finer, or
  // one coarser (a quarter) when that one costs too much.
  for (const double share : {1.0 / 6, 1.0 / 4}) {
    const int level = halvingsWithin(sourceSize, spread * share, 1);
    const double texels = 3.0 * (sourceSize >> level) * (sourceSize >> level);
    if (outputs * texels <= DIRECT_BUDGET) return {level, 0.0, 0};
  }
  return coreScheme(sourceSize, samples);
}

// Too many texels under the lobe: its core by the polar-grid quadrature
// (coreCells, whose texels are read as filtered importance sampling reads
// them), its tail summed over a coarse level, where the kernel varies
// slowly across a texel. No roughness enters.
SpecularScheme coreScheme(int32_t sourceSize, int samples) {
  int tail = 0;
  while ((sourceSize >> tail) > TAIL_SIZE) ++tail;
  return {tail, 6.0 * HALF_PI_DOUBLE / (sourceSize >> tail), samples};
}

// The texels of the level the direct part sums, in lanes: LANES texels side
// by side, the last block padded with texels of no solid angle. Each lane
// keeps its own sums, added in lane order at the end, so the arithmetic is
// the same whether the compiler runs the lanes in vector registers or not.
// With the pyramid's cells, each texel is taken at the centroid c of its
// light (the luminance's first moment M / Phi), not at its centre:
// integral L K(n.l) dl over a texel is Phi K(n.c) to second order in its
// size, where the centre is off by first order when the light is
// off-centre (a window's edge, a lamp); with n.l taken as n.M / Phi
// (|M| / Phi = |c| <= 1, the texel's `weight` below) the cosine's part is
// exact. The kernel's own sum takes the same weights: a constant map's
// centroids are the texels' own, so it gives its constant.
constexpr int LANES = 8;
struct DirectTexels {
  std::vector<float> x, y, z, weight, r, g, b;
  bool centroids;

  DirectTexels(const Rgb* texels, int32_t size, const CellLevel* cells) : centroids(cells != nullptr) {
    const size_t count = static_cast<size_t>(FACES) * size * size;
    const size_t padded = (count + LANES - 1) / LANES * LANES;
    for (auto* v : {&x, &y, &z, &weight, &r, &g, &b}) v->assign(padded, 0.0f);
    size_t k = 0;
    const TexelSolidAngles solidAngles(size);
    for (int f = 0; f < FACES; ++f)
      for (int32_t i = 0; i < size; ++i)
        for (int32_t j = 0; j < size; ++j, ++k) {
          const Vec3 d = normalized(cubeFaceDirection(f, texelCentre(j, size), texelCentre(i, size)));
          x[k] = d.x, y[k] = d.y, z[k] = d.z;
          weight[k] = static_cast<float>(solidAngles.at(i, j));
          r[k] = texels[k].r, g[k] = texels[k].g, b[k] = texels[k].b;
          if (cells) atCentroid(cells->cells[k], k);
        }
  }

 private:
  // The centroid of the texel's luminance, or of L = 1 where it holds none.
  void atCentroid(const Cell& c, size_t k) {
    double light = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b, m[3];
    for (int a = 0; a < 3; ++a) m[a] = 0.2126 * c.moment[0][a] + 0.7152 * c.moment[1][a] + 0.0722 * c.moment[2][a];
    if (!(light > 0.0)) {
      light = c.solidAngle;
      for (int a = 0; a < 3; ++a) m[a] = c.moment[3][a];
    }
    const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (!(length > 0.0)) return;
    x[k] = static_cast<float>(m[0] / length), y[k] = static_cast<float>(m[1] / length),
    z[k] = static_cast<float>(m[2] / length);
    weight[k] = static_cast<float>(c.solidAngle * std::min(1.0, length / light));
  }
};

// The direct part at n: sum over texels t of L_t K(n.w_t) s(n.w_t) weight_t,
// K the GGX kernel and s the tail's share, both closed forms in n.w so that
// every lane runs the same branch-free arithmetic.
struct DirectSum {
  float r, g, b, weight;
};
// The direct part's kernel, times the tail's share, at cosine `dot` from n.
struct DirectKernel {
  float a2m1, a2pi, slope, offset;
  DirectKernel(float a2, float tailInner, float tailOuter) : a2m1(a2 - 1.0f), a2pi(a2 / static_cast<float>(PI_DOUBLE)) {
    // With no core every texel lies wholly in the direct part: the step is 1.
    const bool whole = tailInner > 1.0f;
    slope = whole ? 0.0f : 1.0f / (tailInner - tailOuter);
    offset = whole ? 0.0f : -tailOuter * slope;
  }
  float operator()(float dot) const {
    const float c = dot > 0.0f ? dot : 0.0f;
    // u runs from 0 at the tail's outer cosine to 1 at its inner one.
    const float ramp = offset + c * slope;
    const float u = 1.0f - (ramp < 0.0f ? 0.0f : ramp > 1.0f ? 1.0f : ramp);
    const float share = u * u * (3.0f - 2.0f * u);
    return ggxKernelAt(c, a2m1, a2pi) * share;
  }
};

GLOWSIFT_LANE_CLONES
DirectSum directSum(const DirectTexels& t, Vec3 n, float a2, float tailInner, float tailOuter) {
  const DirectKernel kernel(a2, tailInner, tailOuter);
  float r[LANES] = {}, g[LANES] = {}, b[LANES] = {}, w[LANES] = {};
  for (size_t k = 0; k < t.x.size(); k += LANES) {
    for (int l = 0; l < LANES; ++l) {
      const size_t q = k + l;
      const float weight = kernel(n.x * t.x[q] + n.y * t.y[q] + n.z * t.z[q]) * t.weight[q];
      r[l] += t.r[q] * weight, g[l] += t.g[q] * weight, b[l] += t.b[q] * weight, w[l] += weight;
    }
  }
  DirectSum sum{0, 0, 0, 0};
  for (int l = 0; l < LANES; ++l) sum.r += r[l], sum.g += g[l], sum.b += b[l], sum.weight += w[l];
  return sum;
}

namespace {

// The lanes take each direct texel's light at its centroid: where the
// horizon of n (n.l = 0, the kernel's kink) crosses a texel, that is off by
// up to a quarter of its light times its radius times the kernel there,
// D(n.l = 0). Such a texel is taken again through the cells' walk, opened
// along the horizon down to the finest cells (cube_cells.h), whenever that
// bound exceeds `tolerance`: a bright window or disc on the horizon of a
// wide lobe, never a sky, whose texels' errors are far below it and cancel.
struct DirectSums {
  double r, g, b, weight;
};
// The direct texels by the bound on their error across a horizon, less D
// there (a quarter of their light times their radius), largest first: an
// output looks at those above its tolerance alone.
struct HorizonBound {
  double bound;
  size_t texel;
};
std::vector<HorizonBound> horizonBounds(const CellLevel& level) {
  std::vector<HorizonBound> bounds;
  for (size_t k = 0; k < level.cells.size(); ++k) {
    const Cell& c = level.cells[k];
    const double bound = 0.25 * (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) * c.sinRadius;
    if (bound > 0.0) bounds.push_back({bound, k});
  }
  std::stable_sort(bounds.begin(), bounds.end(),
                   [](const HorizonBound& a, const HorizonBound& b) { return a.bound > b.bound; });
  return bounds;
}

void refineAlongHorizon(const CubeCells& cells, int level, const std::vector<HorizonBound>& bounds,
                        const DirectTexels& t, Vec3 n, float a2, const TailBounds& tail, double tolerance,
                        DirectSums& sums, std::vector<std::pair<int, int64_t>>& stack) {
  const DirectKernel kernel(a2, tail.inner, tail.outer);
  const auto distribution = [&](double nl) { return ggxKernel(nl, a2) / nl * tailShare(nl, tail); };
  const double least = tolerance / distribution(1e-9);
  const auto& all = cells.level(level).cells;
  for (const HorizonBound& b : bounds) {
    if (!(b.bound > least)) break;
    const size_t k = b.texel;
    const Cell& c = all[k];
    const float d = n.x * c.x + n.y * c.y + n.z * c.z;
    if (d <= -c.sinRadius || d >= c.sinRadius) continue;
    const float lit = kernel(n.x * t.x[k] + n.y * t.y[k] + n.z * t.z[k]) * t.weight[k];
    sums.r -= t.r[k] * lit, sums.g -= t.g[k] * lit, sums.b -= t.b[k] * lit, sums.weight -= lit;
    KernelSums walked;
    addAlongHorizon(cells, level, static_cast<int64_t>(k), n, least, distribution, walked, stack);
    sums.r += walked.e[0], sums.g += walked.e[1], sums.b += walked.e[2], sums.weight += walked.weight;
  }
}

// What every part of a pass reads: the pyramid, each target's alpha^2 and
// the direct part's texels, tail and horizon bounds.
struct Pass {
  const CubePyramid& source;
  const std::vector<GgxTarget>& targets;
  std::vector<float> a2s;
  int32_t directSize;
  DirectTexels direct;
  TailBounds tail;
  const CubeCells* cubeCells;
  int directCellLevel;
  std::vector<HorizonBound> bounds;

  Pass(const std::vector<const Rgb*>& levels, const CubePyramid& pyramid, int32_t sourceSize,
       const SpecularScheme& scheme, const std::vector<GgxTarget>& lobes, const CubeCells* cells)
      : source(pyramid),
        targets(lobes),
        directSize(sourceSize >> scheme.directLevel),
        direct(levels[scheme.directLevel], directSize, directCellsOf(cells, directSize)),
        tail(tailBounds(scheme.coreAngle)),
        cubeCells(direct.centroids ? cells : nullptr),
        directCellLevel(cubeCells ? cubeCells->levelOfSize(directSize) : 0),
        bounds(cubeCells ? horizonBounds(cubeCells->level(directCellLevel)) : std::vector<HorizonBound>{}) {
    for (const GgxTarget& target : targets) {
      const double alpha = static_cast<double>(target.roughness) * target.roughness;
      a2s.push_back(static_cast<float>(alpha * alpha));
    }
  }

  static const CellLevel* directCellsOf(const CubeCells* cells, int32_t size) {
    const CellLevel* level = cells ? &cells->level(cells->levelOfSize(size)) : nullptr;
    return level && level->size == size ? level : nullptr;
  }
};

// Cells with one weight a target, and the sum of each target's weights.
struct CellPart {
  std::vector<LobeCell> cells;
  std::vector<std::vector<float>> weights;
  std::vector<double> totals;
};
CellPart cellPart(std::vector<LobeCell> cells, std::vector<std::vector<float>> weights) {
  CellPart part{std::move(cells), std::move(weights), {}};
  for (const std::vector<float>& w : part.weights) {
    double total = 0.0;
    for (const float v : w) total += v;
    part.totals.push_back(total);
  }
  return part;
}

// The sums of `part` (and, with `direct`, of the direct part) at every
// texel of a cube of `size`, for each target: emit(row, column, target,
// sums). The core's cells are read once a texel for every target, each
// target summing them with its own weights.
template <class Emit>
bool sumsAt(const Pass& pass, const CellPart& part, bool direct, int32_t size, Reporter& reporter, RowReports reports,
            const Emit& emit) {
  const CoreSamples core(part.cells, part.weights, pass.source);
  const auto sumCore = avx2Supported() ? coreSumAvx2 : coreSum;
  const size_t targets = part.weights.size();
  const auto sumRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    Rgb c[MAX_SHARED_LEVELS] = {};
    std::vector<std::pair<int, int64_t>> stack;
    for (int32_t j = begin; j < end; ++j) {
      const Vec3 n = normalized(cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size)));
      if (!part.cells.empty()) sumCore(core, pass.source.texels(), frameAround(n), n, c);
      for (size_t t = 0; t < targets; ++t) {
        DirectSums sums{static_cast<double>(c[t].r), static_cast<double>(c[t].g), static_cast<double>(c[t].b),
                        part.totals[t]};
        if (direct) {
          const DirectSum d = directSum(pass.direct, n, pass.a2s[t], pass.tail.inner, pass.tail.outer);
          sums = {sums.r + d.r, sums.g + d.g, sums.b + d.b, sums.weight + d.weight};
          // A thousandth of the output spread over the texels along the horizon.
          const double tolerance =
              1e-3 / (6.0 * pass.directSize) * (0.2126 * sums.r + 0.7152 * sums.g + 0.0722 * sums.b);
          if (pass.cubeCells)
            refineAlongHorizon(*pass.cubeCells, pass.directCellLevel, pass.bounds, pass.direct, n, pass.a2s[t],
                               pass.tail, tolerance, sums, stack);
        }
        emit(row, j, t, n, sums);
      }
    }
  };
  const int64_t perTexel =
      static_cast<int64_t>(core.count()) * 8 + (direct ? static_cast<int64_t>(pass.direct.x.size() * targets) : 0);
  return forEachRowOf(FACES * size, size, 16, sumRow, reporter, reports,
                      spreadForKernel(int64_t{FACES} * size * size * perTexel));
}

// The texel of target t of a cube of `size` at (row, column): its sums' mean.
void writeMean(const GgxTarget& target, int32_t size, int32_t row, int32_t column, const DirectSums& sums) {
  target.faces[static_cast<int64_t>(row) * size + column] = {static_cast<float>(sums.r / sums.weight),
                                                             static_cast<float>(sums.g / sums.weight),
                                                             static_cast<float>(sums.b / sums.weight)};
}

// Each target's cell weights for the core of `scheme`.
std::vector<std::vector<float>> weightsOf(const std::vector<LobeCell>& cells, const std::vector<GgxTarget>& targets,
                                          double coreAngle) {
  std::vector<std::vector<float>> weights;
  for (const GgxTarget& target : targets)
    weights.push_back(cellWeights(cells, target.roughness, static_cast<float>(coreAngle)));
  return weights;
}

// The filter of each target evaluated at every texel of a cube of `size`
// by one scheme.
Status filterAt(const std::vector<const Rgb*>& levels, const CubePyramid& source, int32_t sourceSize,
                const SpecularScheme& scheme, const std::vector<GgxTarget>& targets, int32_t size, Reporter& reporter,
                const CubeCells* cubeCells) {
  const Pass pass(levels, source, sourceSize, scheme, targets, cubeCells);
  std::vector<LobeCell> cells = scheme.samples > 0
                                    ? coreCells(scheme.samples, sourceSize, static_cast<float>(scheme.coreAngle))
                                    : std::vector<LobeCell>{};
  std::vector<std::vector<float>> weights = weightsOf(cells, targets, scheme.coreAngle);
  const CellPart part = cellPart(std::move(cells), std::move(weights));
  const bool done = sumsAt(pass, part, true, size, reporter, RowReports::EACH_ROW,
                           [&](int32_t row, int32_t column, size_t t, Vec3, const DirectSums& sums) {
                             writeMean(targets[t], size, row, column, sums);
                           });
  return done ? Status::done() : Status::cancelled();
}

// A renderer's chain past its mirror by bands of the core: the cells
// within the first edge R_0 of the reflection summed at every texel, those
// out to R_1 = 2 R_0 on a cube of half the size, and so on, the last band
// (with the direct part) on the coarsest; each coarser band read
// bilinearly at the texel's centre and added. A band's share of a cell is
// a smooth step in its angle theta from the reflection over the octave
// below the band's edge, so the shares of every cell add up to 1 and the
// kernel each band sums is smooth. The band of edge R, summed on texels h
// = R / BAND_TEXELS apart, varies with n on the scale of its inner ramp,
// R / 4, so its bilinear reading is off by about (h / (R / 4))^2 / 8 = 1/32
// of the light it moves across that scale, times the lobe's share beyond
// R_0, about (2 alpha / R_0)^2; R_0 is at least LOBE_WIDTHS such widths
// (2 alpha), so that is under 1/64, and the error under 0.05 % of the
// light across an edge (bench/accuracy CHAINS=1: every chain level's
// p99.5 error against the brute force within 0.03 points of the whole
// evaluation's). The first band is the bulk of the cost, and for a lobe of
// a renderer's mip 1 it holds about two thirds of the cells.
constexpr int32_t BAND_TEXELS = 8;
constexpr double LOBE_WIDTHS = 8;
// A nearly mirror-like lobe holds a third of its weight within two source
// texels, where a cap of two texels reads one blurred texel (its lod near
// 2): a cap of one keeps the core sharp (three.js's mip 1 on a sharp
// horizon, p99.5 2.6 % to 0.3 % against the brute force; Babylon.js's 4.5
// % to 0.3 %).
constexpr double CHAIN_CAP_TEXELS = 1.0;
constexpr int32_t SMALLEST_BAND = 16;

// The share of band `b` (edges radius R_k = R_0 2^k, last band `last`) of a cell at `theta`.
double bandShare(double theta, double firstEdge, int b, int last) {
  // The share within edge k: nothing within edge -1, everything within the last.
  const auto step = [&](int k) {
    if (k < 0) return 0.0;
    if (k >= last) return 1.0;
    const double edge = firstEdge * std::ldexp(1.0, k);
    const double u = std::clamp((theta - edge / 2) / (edge / 2), 0.0, 1.0);
    return 1.0 - u * u * (3.0 - 2.0 * u);
  };
  // What lies within edge b, less what lies within edge b - 1.
  return step(b) - step(b - 1);
}

Status filterBanded(const std::vector<const Rgb*>& levels, const CubePyramid& source, int32_t sourceSize,
                    const SpecularScheme& scheme, const std::vector<GgxTarget>& targets, int32_t size,
                    Reporter& reporter, const CubeCells* cubeCells) {
  const Pass pass(levels, source, sourceSize, scheme, targets, cubeCells);
  const std::vector<LobeCell> cells =
      coreCells(scheme.samples, sourceSize, static_cast<float>(scheme.coreAngle), CHAIN_CAP_TEXELS);
  const std::vector<std::vector<float>> weights = weightsOf(cells, targets, scheme.coreAngle);
  double widest = 0.0;
  for (const GgxTarget& target : targets)
    widest = std::max(widest, static_cast<double>(target.roughness) * target.roughness);
  const double firstEdge = std::max(BAND_TEXELS * HALF_PI_DOUBLE / size, LOBE_WIDTHS * 2.0 * widest);
  int last = 0;
  while ((size >> (last + 1)) >= SMALLEST_BAND && firstEdge * std::ldexp(1.0, last) < 1.25 * scheme.coreAngle) ++last;
  const auto partOf = [&](int b) {
    std::vector<LobeCell> in;
    std::vector<std::vector<float>> shares(targets.size());
    for (size_t k = 0; k < cells.size(); ++k) {
      const double share =
          bandShare(std::acos(std::clamp(static_cast<double>(cells[k].l.z), -1.0, 1.0)), firstEdge, b, last);
      if (!(share > 0.0)) continue;
      in.push_back(cells[k]);
      for (size_t t = 0; t < targets.size(); ++t) shares[t].push_back(static_cast<float>(weights[t][k] * share));
    }
    return cellPart(std::move(in), std::move(shares));
  };
  // The coarser bands, each as two cubes a target: its light and its weight (in every channel).
  std::vector<std::vector<BorderedCube>> light(targets.size()), weight(targets.size());
  for (int b = 1; b <= last; ++b) {
    const int32_t bandSize = size >> b;
    const size_t texels = static_cast<size_t>(FACES) * bandSize * bandSize;
    std::vector<std::vector<Rgb>> l(targets.size(), std::vector<Rgb>(texels)),
        w(targets.size(), std::vector<Rgb>(texels));
    const bool done =
        sumsAt(pass, partOf(b), b == last, bandSize, reporter, RowReports::NONE,
               [&](int32_t row, int32_t column, size_t t, Vec3, const DirectSums& sums) {
                 const size_t k = static_cast<size_t>(row) * bandSize + column;
                 l[t][k] = {static_cast<float>(sums.r), static_cast<float>(sums.g), static_cast<float>(sums.b)};
                 const auto total = static_cast<float>(sums.weight);
                 w[t][k] = {total, total, total};
               });
    if (!done) return Status::cancelled();
    for (size_t t = 0; t < targets.size(); ++t) {
      light[t].emplace_back(l[t].data(), bandSize);
      weight[t].emplace_back(w[t].data(), bandSize);
    }
  }
  const bool done = sumsAt(pass, partOf(0), last == 0, size, reporter, RowReports::EACH_ROW,
                           [&](int32_t row, int32_t column, size_t t, Vec3 n, DirectSums sums) {
                             const FacePoint p = facePoint(n);
                             for (size_t b = 0; b < light[t].size(); ++b) {
                               const Rgb l = light[t][b].bilinear(p), w = weight[t][b].bilinear(p);
                               sums = {sums.r + l.r, sums.g + l.g, sums.b + l.b, sums.weight + w.r};
                             }
                             writeMean(targets[t], size, row, column, sums);
                           });
  return done ? Status::done() : Status::cancelled();
}

double spreadOf(float roughness) {
  const double alpha = static_cast<double>(roughness) * roughness;
  return halfWeightAngle(alpha * alpha);
}

// A level far finer than its lobe holds nothing the lobe does not smooth
// away: it is evaluated on the coarsest cube whose texels are a sixth of the
// lobe's spread or finer, and read from there bilinearly at its own centres.
int32_t evaluatedSize(int32_t size, double spread) { return size >> halvingsWithin(size, spread / 6, 8); }

// The pass of `targets` at `size` by `scheme`, by bands where asked and the scheme samples a core.
Status filterPass(const std::vector<const Rgb*>& levels, const CubePyramid& bordered, int32_t sourceSize,
                  const SpecularScheme& scheme, const std::vector<GgxTarget>& targets, int32_t size,
                  Evaluation evaluation, Reporter& reporter, const CubeCells* cells) {
  if (evaluation == Evaluation::BANDED && scheme.samples > 0)
    return filterBanded(levels, bordered, sourceSize, scheme, targets, size, reporter, cells);
  return filterAt(levels, bordered, sourceSize, scheme, targets, size, reporter, cells);
}

Status filterOne(const std::vector<const Rgb*>& levels, const CubePyramid& bordered, int32_t sourceSize,
                 const GgxTarget& target, int samples, int32_t size, Evaluation evaluation, Reporter& reporter,
                 const CubeCells* cells) {
  const double spread = spreadOf(target.roughness);
  const int32_t evaluated = evaluatedSize(size, spread);
  const SpecularScheme scheme = specularScheme(spread, sourceSize, evaluated, samples);
  if (evaluated == size)
    return filterPass(levels, bordered, sourceSize, scheme, {target}, size, evaluation, reporter, cells);
  std::vector<Rgb> coarse(static_cast<size_t>(FACES) * evaluated * evaluated);
  const Status filtered =
      filterAt(levels, bordered, sourceSize, scheme, {{target.roughness, coarse.data()}}, evaluated, reporter, cells);
  if (!filtered.ok()) return filtered;
  const BorderedCube cube(coarse.data(), evaluated);
  const auto upsampleRow = [&](int32_t row, int32_t begin, int32_t end) {
    const int face = row / size;
    const int32_t i = row % size;
    for (int32_t j = begin; j < end; ++j)
      target.faces[static_cast<int64_t>(row) * size + j] =
          cube.bilinear(cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size)));
  };
  return forEachRowOf(FACES * size, size, size, upsampleRow, reporter, RowReports::NONE,
                      spreadForLight(int64_t{FACES} * size * size))
             ? Status::done()
             : Status::cancelled();
}

// One level by its own scheme; several, which all sample their cores, by
// the core's scheme in passes of up to MAX_SHARED_LEVELS.
Status filterUnscaled(const std::vector<const Rgb*>& levels, const CubePyramid& bordered, int32_t sourceSize,
                      const std::vector<GgxTarget>& targets, int samples, int32_t size, Evaluation evaluation,
                      Reporter& reporter, const CubeCells* cells) {
  if (targets.size() == 1)
    return filterOne(levels, bordered, sourceSize, targets[0], samples, size, evaluation, reporter, cells);
  const SpecularScheme scheme = coreScheme(sourceSize, samples);
  for (size_t first = 0; first < targets.size(); first += MAX_SHARED_LEVELS) {
    const auto last =
        targets.begin() + static_cast<std::ptrdiff_t>(std::min(targets.size(), first + MAX_SHARED_LEVELS));
    const std::vector<GgxTarget> pass(targets.begin() + static_cast<std::ptrdiff_t>(first), last);
    const Status filtered = filterPass(levels, bordered, sourceSize, scheme, pass, size, evaluation, reporter, cells);
    if (!filtered.ok()) return filtered;
  }
  return Status::done();
}

}  // namespace

bool samplesCore(float roughness, int32_t sourceSize, int32_t size, int samples) {
  const double spread = spreadOf(roughness);
  return evaluatedSize(size, spread) == size && specularScheme(spread, sourceSize, size, samples).samples > 0;
}

// The lanes sum in float: a map within 2^100 of the float range could
// overflow them, so such a map is filtered scaled down by a power of two
// (exact, bit for bit) and its results scaled back up, saturated at the
// largest float. Any other map is filtered as it is.
Status filterSpecular(const std::vector<const Rgb*>& levels, const CubePyramid& bordered, int32_t sourceSize,
                      const std::vector<GgxTarget>& targets, int samples, int32_t size, Reporter& reporter,
                      const CubeCells* cells, Evaluation evaluation) {
  const float largest = bordered.largest();
  constexpr float SAFE = 0x1p100f;
  if (!(largest > SAFE))
    return filterUnscaled(levels, bordered, sourceSize, targets, samples, size, evaluation, reporter, cells);
  const int shift = std::ilogb(largest) - 100;
  std::vector<std::vector<Rgb>> scaled(levels.size());
  std::vector<const Rgb*> pointers;
  for (size_t k = 0; k < levels.size(); ++k) {
    const int32_t side = sourceSize >> k;
    scaled[k].resize(static_cast<size_t>(FACES) * side * side);
    for (size_t t = 0; t < scaled[k].size(); ++t)
      scaled[k][t] = {std::ldexp(levels[k][t].r, -shift), std::ldexp(levels[k][t].g, -shift),
                      std::ldexp(levels[k][t].b, -shift)};
    pointers.push_back(scaled[k].data());
  }
  const CubePyramid scaledBordered(pointers, sourceSize);
  // The cells hold the unscaled light: the scaled map's sums take its texels' centres.
  const Status filtered =
      filterUnscaled(pointers, scaledBordered, sourceSize, targets, samples, size, evaluation, reporter, nullptr);
  const auto back = [shift](float v) { return saturatedFloat(std::ldexp(static_cast<double>(v), shift)); };
  for (const GgxTarget& target : targets)
    for (int64_t t = 0; t < static_cast<int64_t>(FACES) * size * size; ++t)
      target.faces[t] = {back(target.faces[t].r), back(target.faces[t].g), back(target.faces[t].b)};
  return filtered;
}

}  // namespace glowsift::bake

// The bake against independent references, on synthetic panoramas with a
// textured sky, a sharp horizon and sources of the kinds users bake:
//   level 0: the footprint mean, from 128 x 128 nearest lookups a texel
//     weighted by the gnomonic density (converged to well under 0.1 %);
//   levels >= 1: sum_p L_p w_p D(h) (n.l) / sum_p w_p D(h) (n.l) over every
//     panorama texel p (n = v = r, alpha = roughness^2, exact w_p);
//   irradiance: (1 / pi) sum_p L_p w_p max(0, n.l);
//   split bakes: split + the lights' delta contribution against the whole.
// Output texels are a fixed random subset of each level (all of small
// ones). Prints p99.5 and max relative error (worst channel) and each
// level's mean against the input's.
//   glowsift_accuracy [width] [texels a level] [only the maps whose name holds this]
// With CHAINS=1 the renderers' chains are checked too (three.js's PMREM and
// Babylon.js's mips up to roughness 1, past which the lobe leaves GGX's range).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bake/geometry/cube.h"
#include "bake/jobs/job.h"
#include "bake/sources/sources.h"
#include "common/parallel.h"
#include "reference_directions.h"

namespace glowsift::bake {
namespace {

using testing::Dir;
using testing::fromAngles;

using Radiance = std::function<Rgb(Dir)>;

// Every band: a gradient, broad lobes, fine ripples; ground at 0.1 below a
// sharp horizon.
Rgb texturedSky(Dir d) {
  // The ground is one flat colour, so the jump at d.y = 0 is the sharp edge the filters have to
  // reproduce.
  if (d.y < 0) return {0.1f, 0.09f, 0.08f};
  const double az = std::atan2(d.z, d.x), el = std::asin(std::clamp(d.y, -1.0, 1.0));
  // The azimuth factors 3, 29 and 97 are whole numbers, so the pattern meets itself without a seam
  // where atan2 jumps from 180 to -180 degrees. With d.y in 0..1 here, v stays between 0.6 and
  // 1.9, which keeps the relative errors away from a zero reference.
  const double v = 1.0 + 0.5 * d.y + 0.25 * std::sin(3 * az) * std::cos(2 * el) + 0.1 * std::sin(29 * az + 7 * el) +
                   0.05 * std::sin(97 * az) * std::sin(61 * el);
  return {static_cast<float>(v), static_cast<float>(0.9 * v), static_cast<float>(1.1 * v)};
}

// A limb-darkened disc (I ~ 1 - 0.6 (1 - mu)) of `diameter` degrees.
Radiance disc(Dir c, double diameter, double ratio) {
  // The angular radius in radians: a 12-degree disc reaches 6 degrees from its centre.
  const double rho = diameter / 2 * DEGREE;
  return [=](Dir d) {
    const double a = std::acos(std::clamp(dot(d, c), -1.0, 1.0));
    // The horizon cuts the disc off, so a centre at elevation 0 leaves only the upper half
    // shining.
    if (a >= rho || d.y < 0) return texturedSky(d);
    // mu falls from 1 at the centre to 0 at the rim, so the added light goes from `ratio` down to
    // 0.4 of it and still ends in a step at the edge.
    const double mu = std::sqrt(1 - (a / rho) * (a / rho));
    const float v = static_cast<float>(ratio * (1 - 0.6 * (1 - mu)));
    const Rgb s = texturedSky(d);
    return Rgb{s.r + v, s.g + 0.95f * v, s.b + 0.85f * v};
  };
}

// A flat window `w` x `h` degrees (azimuth x elevation) centred at (el, az).
Radiance window(double el, double az, double w, double h, double ratio) {
  return [=](Dir d) {
    const double a = std::atan2(d.z, d.x) / DEGREE, e = std::asin(std::clamp(d.y, -1.0, 1.0)) / DEGREE;
    double da = std::fabs(a - az);
    // Takes the shorter way round the circle: for a = 179 and az = -60 the raw difference of 239
    // becomes 121, so a window may straddle the 180-degree seam.
    da = std::min(da, 360 - da);
    const Rgb s = texturedSky(d);
    // Unlike disc(), there is no cut at the horizon; a window reaching below it would light the
    // ground too. A 15-degree-high window centred at elevation 10 ends at 2.5 degrees, just above.
    if (da > w / 2 || std::fabs(e - el) > h / 2) return s;
    const auto v = static_cast<float>(ratio);
    return Rgb{s.r + v, s.g + v, s.b + 0.9f * v};
  };
}

// Owns the texels that panorama() points into, so a Pano has to outlive every use of the Panorama
// taken from it.
struct Pano {
  int32_t width, height;
  std::vector<Rgb> texels;
  Panorama panorama() const { return {texels.data(), width, height}; }
};

// Each texel the mean of 16 x 16 points over it (sources with sharp edges
// anti-aliased as a camera would).
Pano makePano(int32_t width, const Radiance& f, int supersample = 16) {
  // The height is half the width, so a texel spans the same angle in azimuth and in polar angle.
  Pano p{width, width / 2, std::vector<Rgb>(static_cast<size_t>(width) * (width / 2))};
  forEachRow(p.height, width, 64, [&](int32_t y, int32_t b, int32_t e) {
    for (int32_t x = b; x < e; ++x) {
      double r = 0, g = 0, bl = 0, wsum = 0;
      for (int a = 0; a < supersample; ++a)
        for (int c = 0; c < supersample; ++c) {
          // Polar angle from +Y: row 0 touches the zenith and the last row the nadir. Azimuth runs
          // from -pi at the left edge, so +X lies in the middle of the image. panoTexels() and the
          // level 0 lookup in checkMap() use the same mapping, and all three must change together.
          const double t = PI_DOUBLE * (y + (a + 0.5) / supersample) / p.height;
          const double ph = 2 * PI_DOUBLE * ((x + (c + 0.5) / supersample) / width - 0.5);
          const Dir d{std::sin(t) * std::cos(ph), std::cos(t), std::sin(t) * std::sin(ph)};
          const Rgb v = f(d);
          // Points nearer a pole cover less of the sphere, so each counts by sin(t); dividing by
          // wsum makes a constant panorama come out unchanged.
          const double w = std::sin(t);
          r += v.r * w, g += v.g * w, bl += v.b * w, wsum += w;
        }
      p.texels[static_cast<size_t>(y) * width + x] = {static_cast<float>(r / wsum), static_cast<float>(g / wsum),
                                                      static_cast<float>(bl / wsum)};
    }
  });
  return p;
}

// Independent random texels give a map with no smoothness for a filter to lean on. The fixed seed
// repeats the same map on every run; it must not be 0, from which a xorshift never leaves.
Pano noisePano(int32_t width) {
  Pano p{width, width / 2, std::vector<Rgb>(static_cast<size_t>(width) * (width / 2))};
  uint32_t s = 7;
  const auto next = [&] {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    // Keeps the top 24 bits, which a float holds exactly, and divides by 2^24, so values lie in
    // 0..1 with 1 excluded.
    return static_cast<float>(s >> 8) / 16777216.0f;
  };
  for (Rgb& t : p.texels) t = {next(), next(), next()};
  return p;
}

// Single bright texels over the textured sky, always in the same places for a given width. The sky
// is smooth enough here for 2 x 2 points a texel, apart from the horizon row's edge, which falls
// between two rows.
Pano lampsPano(int32_t width, int count, double ratio) {
  Pano p = makePano(width, texturedSky, 2);
  uint32_t s = 99;
  const auto next = [&] {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    return s;
  };
  for (int k = 0; k < count; ++k) {
    // Keeps lamps above the horizon and off the zenith: with 1024 rows, y runs from 102 to 459,
    // and the horizon is at 512.
    const int32_t y = static_cast<int32_t>(p.height * 0.1 + next() % static_cast<uint32_t>(p.height * 0.35));
    const int32_t x = static_cast<int32_t>(next() % static_cast<uint32_t>(width));
    Rgb& t = p.texels[static_cast<size_t>(y) * width + x];
    // Scales what the texel holds now, so a lamp is `ratio` times its local sky, and a texel drawn
    // twice is scaled twice.
    t = {t.r * static_cast<float>(ratio), t.g * static_cast<float>(ratio), t.b * static_cast<float>(ratio)};
  }
  return p;
}

// A panorama texel as a point source for the reference sums: the direction of its centre, its
// solid angle and its radiance.
struct PanoTexel {
  Dir d;
  double w;
  Rgb v;
};
std::vector<PanoTexel> panoTexels(const Pano& p) {
  std::vector<PanoTexel> all;
  all.reserve(p.texels.size());
  for (int32_t y = 0; y < p.height; ++y) {
    const double t = PI_DOUBLE * (y + 0.5) / p.height;
    // The exact band between the row's two edges, shared among its texels. The cosines telescope
    // from 1 to -1, so all weights add up to 4 pi, which the input mean in checkMap() relies on.
    const double w =
        2 * PI_DOUBLE / p.width * (std::cos(PI_DOUBLE * y / p.height) - std::cos(PI_DOUBLE * (y + 1) / p.height));
    for (int32_t x = 0; x < p.width; ++x) {
      const double ph = 2 * PI_DOUBLE * ((x + 0.5) / p.width - 0.5);
      all.push_back({{std::sin(t) * std::cos(ph), std::cos(t), std::sin(t) * std::sin(ph)},
                     w,
                     p.texels[static_cast<size_t>(y) * p.width + x]});
    }
  }
  return all;
}

// D(h) (n.l) for a view along the normal. h then lies halfway between n and l, hence (n.h)^2 = (1
// + n.l) / 2. `a2` is alpha squared, not roughness: roughness 0.5 means alpha 0.25 and a2 0.0625,
// for a peak of 1 / (pi 0.0625), about 5.09. The result is not normalised over the sphere, so
// callers divide by a sum or an integral of it.
double ggx(double nl, double a2) {
  if (nl <= 0) return 0;
  const double nh2 = (1 + nl) / 2, den = nh2 * (a2 - 1) + 1;
  return a2 / (PI_DOUBLE * den * den) * nl;
}

Dir texelDir(int face, int32_t i, int32_t j, int32_t size) {
  // The column j gives s and the row i gives t, so the arguments go in the opposite order to (i,
  // j).
  const Vec3 d = normalized(cubeFaceDirection(face, texelCentre(j, size), texelCentre(i, size)));
  return {d.x, d.y, d.z};
}

// Texel k of a cube of `size`: its face, row and column.
struct CubeTexel {
  int face;
  int32_t i, j;
};
CubeTexel cubeTexelAt(int64_t k, int32_t size) {
  // Inverts k = (face * size + i) * size + j, the order of BakedMap's faces. For size 4, k = 37
  // gives face 2, row 1, column 1. The product is 64-bit so that large faces don't overflow.
  return {static_cast<int>(k / (int64_t{size} * size)), static_cast<int32_t>(k / size % size),
          static_cast<int32_t>(k % size)};
}

// Output texels to check: all of a small level, else `count` random ones.
std::vector<int64_t> picks(int32_t size, int count) {
  const int64_t total = 6LL * size * size;
  std::vector<int64_t> out;
  // With a count of 600, a level of size 8 (384 texels) is checked whole and one of size 16 (1536)
  // is sampled.
  if (total <= count) {
    for (int64_t k = 0; k < total; ++k) out.push_back(k);
    return out;
  }
  // Seeded by the size alone, so runs and maps with equal sizes are compared at the same texels.
  // Draws are with replacement and a texel can appear twice.
  uint64_t s = 12345 + size;
  for (int k = 0; k < count; ++k) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of a generator modulo 2^64 repeat with short periods, so they are dropped
    // before the remainder.
    out.push_back(static_cast<int64_t>((s >> 17) % static_cast<uint64_t>(total)));
  }
  return out;
}

// Relative errors as fractions; report() turns them into percent.
struct Errors {
  double p995, max, mean;
};
// Takes a copy, which it sorts. The list must not be empty, since the last element is read.
Errors summarize(std::vector<double> e) {
  std::sort(e.begin(), e.end());
  double mean = 0;
  for (double v : e) mean += v;
  // The index is rounded down: of 600 errors it takes number 596 counting from 0, leaving three
  // above it.
  return {e[static_cast<size_t>(0.995 * (e.size() - 1))], e.back(), mean / e.size()};
}

double relError(Rgb got, const double ref[3]) {
  const double g[3] = {got.r, got.g, got.b};
  double worst = 0;
  // The floor of 1e-12 avoids a division by zero; over a black reference channel, any visible
  // value then shows up as a huge error.
  for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(g[c] - ref[c]) / std::max(1e-12, std::fabs(ref[c])));
  return worst;
}

// The delta lights' part of a GGX level or the irradiance at n.
void addLights(const std::vector<CompactSource>& lights, Dir n, double a2, bool cosine, double out[3]) {
  for (const CompactSource& s : lights) {
    // A light at or below the texel's horizon adds nothing, as in the reference sums, which skip
    // n.l <= 0 as well.
    const double nl = dot(n, {s.direction.x, s.direction.y, s.direction.z});
    if (nl <= 0) continue;
    double w;
    if (cosine) {
      // The irradiance maps are stored divided by pi, so a light facing the texel adds its
      // irradiance / pi.
      w = nl / PI_DOUBLE;
    } else {
      // normalised by the kernel's integral
      constexpr int STEPS = 1 << 14;
      // Midpoint rule for the kernel's integral over the hemisphere, 2 pi times the integral of
      // ggx(cos th) sin th. It plays the part that wsum plays in checkLevel(), so that a light
      // weighs the same as the panorama texels it replaced.
      double sum = 0;
      for (int k = 0; k < STEPS; ++k) {
        const double th = (k + 0.5) * HALF_PI_DOUBLE / STEPS;
        sum += ggx(std::cos(th), a2) * std::sin(th);
      }
      w = ggx(nl, a2) / (2 * PI_DOUBLE * sum * HALF_PI_DOUBLE / STEPS);
    }
    out[0] += s.irradiance.r * w, out[1] += s.irradiance.g * w, out[2] += s.irradiance.b * w;
  }
}

struct Check {
  std::string label;
  Errors e;
};

void report(const char* map, const std::string& what, const Errors& e) {
  std::printf("  %-34s %-22s p99.5 %7.3f %%  max %7.3f %%  mean %7.4f %%\n", map, what.c_str(), 100 * e.p995,
              100 * e.max, 100 * e.mean);
}

// Bakes one panorama, then checks the mean-preserving levels against sums over that same panorama.
// With `split`, the reference still holds the sun, so the lights are added back to the baked
// values before comparing.
void checkMap(const char* name, const Pano& p, int32_t size, int count, bool split) {
  BakeSettings settings;
  settings.size = size;
  if (const char* samples = std::getenv("SAMPLES")) settings.samples = std::atoi(samples);
  settings.format = ChannelType::FLOAT;
  // CHAINS=1: the renderers' chains as well, which only a bake with files makes.
  settings.files = std::getenv("CHAINS") != nullptr;
  settings.splitSun = split;
  BakeResult result;
  SilentReporter quiet;
  // A failed bake skips this map only; main() goes on with the next.
  if (!bake(p.panorama(), settings, result, quiet).ok()) {
    std::printf("%s: bake failed\n", name);
    return;
  }
  std::printf("%s (%d x %d, face %d%s): %zu compact sources, %zu lights\n", name, p.width, p.height, size,
              split ? ", split" : "", result.sources.size(), result.lights.size());
  for (const CompactSource& s : result.lights)
    std::printf("    light dir (%.4f %.4f %.4f) color (%.4g %.4g %.4g) diameter %.3f deg\n", s.direction.x,
                s.direction.y, s.direction.z, s.irradiance.r, s.irradiance.g, s.irradiance.b, s.angularDiameter);
  const std::vector<PanoTexel> all = panoTexels(p);
  // The solid-angle mean of the input, per channel. A normalised lobe averaged over all normals
  // keeps this mean, which makes it a check on a whole level rather than on the picked texels.
  double inputMean[3] = {};
  for (const PanoTexel& t : all) inputMean[0] += t.v.r * t.w, inputMean[1] += t.v.g * t.w, inputMean[2] += t.v.b * t.w;
  // Left empty for whole bakes, so that addLights() becomes a no-op and both kinds share one path.
  const std::vector<CompactSource> lights = split ? result.lights : std::vector<CompactSource>{};
  for (double& m : inputMean) m /= 4 * PI_DOUBLE;
  // The worst channel's distance from the input mean as a fraction. Texels count by solid angle,
  // as those at a face's corners cover less of the sphere than those at its centre.
  const auto levelMean = [&](const BakedMap& m, bool withLights, double a2, bool cosine) {
    const TexelSolidAngles omega(m.size);
    double s[3] = {};
    for (int f = 0; f < 6; ++f)
      for (int32_t i = 0; i < m.size; ++i)
        for (int32_t j = 0; j < m.size; ++j) {
          const Rgb v = m.faces[(static_cast<size_t>(f) * m.size + i) * m.size + j];
          double l[3] = {v.r, v.g, v.b};
          if (withLights) addLights(lights, texelDir(f, i, j, m.size), a2, cosine, l);
          const double w = omega.at(i, j);
          for (int c = 0; c < 3; ++c) s[c] += l[c] * w;
        }
    double worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(s[c] / (4 * PI_DOUBLE) / inputMean[c] - 1));
    return worst;
  };
  // Level 0: converged footprint means.
  if (!split) {
    // Only whole bakes come here: the panorama still has the sources that a split moves into
    // lights, and a delta light has no radiance to put back into a footprint.
    const BakedMap& m = result.levels[0];
    const std::vector<int64_t> at = picks(m.size, count);
    std::vector<double> err(at.size());
    // Each pick is handed out as a row of one, and writes only err[q], so the picks need no lock
    // or order among them.
    forEachRow(static_cast<int32_t>(at.size()), 1, 1, [&](int32_t q, int32_t, int32_t) {
      const int64_t k = at[q];
      const auto [f, i, j] = cubeTexelAt(k, m.size);
      constexpr int S = 128;
      double r[3] = {}, wsum = 0;
      for (int a = 0; a < S; ++a)
        for (int c = 0; c < S; ++c) {
          const float s = -1 + 2 * (j + (c + 0.5f) / S) / m.size, t = -1 + 2 * (i + (a + 0.5f) / S) / m.size;
          const Vec3 d = cubeFaceDirection(f, s, t);
          // Solid angle per unit of face area: 1 at the face centre, 3^-1.5 or about 0.19 at a
          // corner. Constant factors cancel in the division by wsum.
          const double w = std::pow(1.0 + s * s + t * t, -1.5);
          // Both angles come from ratios through atan2, so d needs no normalising.
          const double th = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y);
          const double ph = std::atan2(d.z, d.x);
          // A direction straight down gives th = pi and row p.height, one past the end; the clamp
          // brings it back to the last row.
          const auto y = std::clamp(static_cast<int32_t>(th / PI_DOUBLE * p.height), 0, p.height - 1);
          auto x = static_cast<int32_t>(std::floor((ph / (2 * PI_DOUBLE) + 0.5) * p.width));
          // Azimuth is periodic: ph = pi lands on column p.width and wraps to 0. Adding the width
          // before the second remainder handles negative columns.
          x = ((x % p.width) + p.width) % p.width;
          const Rgb v = p.texels[static_cast<size_t>(y) * p.width + x];
          r[0] += v.r * w, r[1] += v.g * w, r[2] += v.b * w, wsum += w;
        }
      for (double& v : r) v /= wsum;
      err[q] = relError(m.faces[k], r);
    });
    report(name, "level 0 footprint", summarize(err));
    // Counts channels over the entire level, not just the picks, so one texel can add up to three.
    double neg = 0;
    for (const Rgb& v : m.faces) neg += (v.r < 0) + (v.g < 0) + (v.b < 0);
    if (neg > 0) std::printf("  %s: %g negative values in level 0\n", name, neg);
  }
  // Levels >= 1 and the irradiance, then each renderer's chain past its mirror.
  const auto checkLevel = [&](const BakedMap& m, const std::string& label, bool irr) {
    // Roughness is squared twice on the way to a2: 0.2 gives alpha 0.04 and a2 0.0016.
    const double alpha = static_cast<double>(m.roughness) * m.roughness, a2 = alpha * alpha;
    const std::vector<int64_t> at = picks(m.size, count);
    std::vector<double> err(at.size());
    forEachRow(static_cast<int32_t>(at.size()), 1, 1, [&](int32_t q, int32_t, int32_t) {
      const int64_t k = at[q];
      const auto [f, i, j] = cubeTexelAt(k, m.size);
      const Dir n = texelDir(f, i, j, m.size);
      double r[3] = {}, wsum = 0;
      // Brute force on purpose of accuracy: at width 2048 each pick visits 2,097,152 texels, so
      // the time grows with count times the square of the width.
      for (const PanoTexel& t : all) {
        const double nl = dot(n, t.d);
        if (nl <= 0) continue;
        const double w = t.w * (irr ? nl : ggx(nl, a2));
        r[0] += t.v.r * w, r[1] += t.v.g * w, r[2] += t.v.b * w, wsum += w;
      }
      // The cosine lobe integrates to pi, so a panorama of constant 1 gives irradiance 1. The GGX
      // weights have no such fixed total and are divided by their own sum.
      const double norm = irr ? PI_DOUBLE : wsum;
      for (double& v : r) v /= norm;
      double got[3] = {m.faces[k].r, m.faces[k].g, m.faces[k].b};
      addLights(lights, n, a2, irr, got);
      err[q] = relError({static_cast<float>(got[0]), static_cast<float>(got[1]), static_cast<float>(got[2])}, r);
    });
    Errors e = summarize(err);
    report(name, label, e);
    std::printf("  %-34s %-22s mean vs input %.3f %%\n", "", "", 100 * levelMean(m, split, a2, irr));
  };
  // Starts at 1, as level 0 is a mirror with its own footprint check above.
  for (size_t level = 1; level < result.levels.size(); ++level)
    checkLevel(result.levels[level], "level " + std::to_string(level), false);
  checkLevel(result.irradiance, "irradiance", true);
  // The chains stay empty unless CHAINS is set, and these loops then do nothing.
  for (size_t m = 1; m < result.threeLevels.size(); ++m)
    checkLevel(result.threeLevels[m], "three mip " + std::to_string(m), false);
  for (size_t m = 1; m < result.babylonLevels.size(); ++m)
    if (result.babylonLevels[m].roughness <= 1.0f)
      checkLevel(result.babylonLevels[m], "babylon mip " + std::to_string(m), false);
}

}  // namespace
}  // namespace glowsift::bake

int main(int argc, char** argv) {
  using namespace glowsift::bake;
  const int32_t width = argc > 1 ? std::atoi(argv[1]) : 2048;
  const int count = argc > 2 ? std::atoi(argv[2]) : 600;
  const std::string only = argc > 3 ? argv[3] : "";
  // `make` is deferred so that a panorama is built only for a case that runs, and is freed before
  // the next one.
  struct Case {
    const char* name;
    std::function<Pano()> make;
    int32_t size;
    bool split;
  };
  const std::vector<Case> cases = {
      {"textured sky, sharp horizon", [&] { return makePano(width, texturedSky); }, 256, false},
      {"12-degree disc at 3e3", [&] { return makePano(width, disc(fromAngles(30, 40), 12, 3e3)); }, 256, false},
      {"10 x 5 window at 400", [&] { return makePano(width, window(20, -60, 10, 5, 400)); }, 256, false},
      {"10 x 5 window at 500", [&] { return makePano(width, window(20, -60, 10, 5, 500)); }, 256, false},
      {"8 x 4 window at 500", [&] { return makePano(width, window(20, -60, 8, 4, 500)); }, 256, false},
      {"30 x 15 soft box at 6", [&] { return makePano(width, window(10, 30, 30, 15, 6)); }, 256, false},
      {"30 x 15 soft box at 9", [&] { return makePano(width, window(10, 30, 30, 15, 9)); }, 256, false},
      {"30 x 15 soft box at 20", [&] { return makePano(width, window(10, 30, 30, 15, 20)); }, 256, false},
      {"30 x 15 soft box at 100", [&] { return makePano(width, window(10, 30, 30, 15, 100)); }, 256, false},
      {"200 lamps at 1000", [&] { return lampsPano(width, 200, 1000); }, 256, false},
      {"0.53 sun half under the horizon", [&] { return makePano(width, disc(fromAngles(0, 70), 0.53, 3e4)); }, 256,
       false},
      {"0.53 sun at 20 degrees", [&] { return makePano(width, disc(fromAngles(20, 70), 0.53, 3e4)); }, 256, false},
      {"0.53 sun at 20 degrees", [&] { return makePano(width, disc(fromAngles(20, 70), 0.53, 3e4)); }, 256, true},
      {"8-degree disc at 3e3", [&] { return makePano(width, disc(fromAngles(30, 40), 8, 3e3)); }, 256, true},
      {"white noise 1:1", [&] { return noisePano(1024); }, 256, false},
  };
  for (const Case& c : cases) {
    // A plain substring match. The two suns at 20 degrees share a name, so a filter for it runs
    // both the whole and the split bake.
    if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
    checkMap(c.name, c.make(), c.size, count, c.split);
  }
}

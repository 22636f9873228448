#include "bake/jobs/job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "bake/encodings/rgbe.h"
#include "bake/encodings/texels.h"
#include "bake/jobs/exact_job.h"
#include "bake/kernels/dfg.h"
#include "common/small_floats.h"
#include "filters/cube_face.h"
#include "filters/irradiance.h"
#include "filters/prefilter_specular.h"
#include "filters/reduce_level.h"
#include "recording_reporter.h"
#include "sh/calc_sh9.h"

namespace glowsift::bake {
namespace {

constexpr double PI = 3.14159265358979323846;

// A lat-long map from a function of the direction, in the convention of
// the panoramas: row 0 at +Y, (sin t cos p, cos t, sin t sin p).
std::vector<Rgb> latLongOf(int32_t width, const std::function<Rgb(double, double, double)>& at) {
  const int32_t height = width / 2;
  std::vector<Rgb> map(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const double t = PI * (y + 0.5) / height, p = 2 * PI * ((x + 0.5) / width - 0.5);
      map[static_cast<size_t>(y) * width + x] = at(std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p));
    }
  return map;
}

// The solid angle of a lat-long row's texel, from the sphere's zones.
double rowSolidAngle(int32_t y, int32_t width, int32_t height) {
  return 2 * PI / width * (std::cos(PI * y / height) - std::cos(PI * (y + 1) / height));
}

// The solid angle of cube texel (i, j) of a face of `size`: the signed sum
// over its corners of atan(u v / sqrt(u^2 + v^2 + 1)), with u, v in [-1, 1].
double cubeTexelSolidAngle(int32_t i, int32_t j, int32_t size) {
  const auto corner = [](double u, double v) { return std::atan2(u * v, std::sqrt(u * u + v * v + 1)); };
  const double u0 = 2.0 * j / size - 1, u1 = 2.0 * (j + 1) / size - 1;
  const double v0 = 2.0 * i / size - 1, v1 = 2.0 * (i + 1) / size - 1;
  return corner(u0, v0) - corner(u1, v0) - corner(u0, v1) + corner(u1, v1);
}

// The solid-angle mean of a cube's red channel.
double cubeMean(const Texels& faces, int32_t size) {
  double sum = 0;
  for (int f = 0; f < 6; ++f)
    for (int32_t i = 0; i < size; ++i)
      for (int32_t j = 0; j < size; ++j)
        sum += faces[(static_cast<size_t>(f) * size + i) * size + j].r * cubeTexelSolidAngle(i, j, size);
  return sum / (4 * PI);
}

BakeSettings smallSettings() {
  BakeSettings settings;
  settings.size = 32;
  settings.levels = 4;
  settings.samples = 64;
  return settings;
}

TEST(BakeJob, AConstantMapBakesToItsValueInEveryOutput) {
  const Rgb L{0.5f, 1.0f, 2.0f};
  const auto map = latLongOf(256, [&](double, double, double) { return L; });
  BakeResult result;
  SilentReporter quiet;
  ASSERT_TRUE(bake({map.data(), 256, 128}, smallSettings(), result, quiet).ok());
  EXPECT_TRUE(result.sources.empty());
  const auto near = [&](const Rgb& v, const char* what) {
    EXPECT_NEAR(v.r, L.r, 1e-3 * L.r) << what;
    EXPECT_NEAR(v.g, L.g, 1e-3 * L.g) << what;
    EXPECT_NEAR(v.b, L.b, 1e-3 * L.b) << what;
  };
  ASSERT_EQ(result.levels.size(), 4u);
  for (const BakedMap& level : result.levels) {
    ASSERT_EQ(level.faces.size(), 6u * level.size * level.size);
    ASSERT_EQ(level.latLong.size(), 8u * level.size * level.size);
    for (const Rgb& v : level.faces) near(v, "specular cube");
    for (const Rgb& v : level.latLong) near(v, "specular lat-long");
  }
  // The irradiance holds E / pi, and a constant sky gives E = pi L.
  for (const Rgb& v : result.irradiance.faces) near(v, "irradiance");
  // SH: band 0 alone, whose plain sum Y00 c00 is L.
  const double y00 = 0.5 / std::sqrt(PI);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(result.shIrradiance[c] * y00, (&L.r)[c], 1e-4 * (&L.r)[c]);
    for (int k = 3; k < 27; ++k) EXPECT_NEAR(result.shIrradiance[k], 0.0f, 1e-4) << "coefficient " << k / 3;
  }
  EXPECT_EQ(result.dfg.size(), 2u * DFG_SIZE * DFG_SIZE);
}

// The table ships as data: it must be what its computation gives, to the
// last bits a different libm could move.
TEST(BakeJob, TheShippedDfgTableIsItsComputation) {
  std::vector<float> computed(2 * DFG_SIZE * DFG_SIZE);
  SilentReporter quiet;
  ASSERT_TRUE(dfgTable(DFG_SIZE, DFG_SAMPLES, computed.data(), quiet).ok());
  const std::vector<float> shipped = shippedDfgTable();
  ASSERT_EQ(shipped.size(), computed.size());
  for (size_t k = 0; k < computed.size(); ++k)
    ASSERT_NEAR(shipped[k], computed[k], 1e-6f * computed[k] + 1e-9f) << "texel " << k / 2 << " channel " << k % 2;
}

TEST(BakeJob, ASunIsFoundAndEveryLevelKeepsTheMapsLight) {
  // Sky 1 + 0.5 y and a 2-degree disc of 3e4 at elevation 30, azimuth 60.
  const double e = 30 * PI / 180, a = 60 * PI / 180;
  const double sx = std::cos(e) * std::cos(a), sy = std::sin(e), sz = std::cos(e) * std::sin(a);
  const int32_t W = 1024, H = 512;
  const auto map = latLongOf(W, [&](double x, double y, double z) {
    const float sky = static_cast<float>(1 + 0.5 * y);
    const bool disc = x * sx + y * sy + z * sz > std::cos(1.0 * PI / 180);
    return disc ? Rgb{3e4f, 3e4f, 3e4f} : Rgb{sky, sky, sky};
  });
  double mapMean = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) mapMean += map[static_cast<size_t>(y) * W + x].r * rowSolidAngle(y, W, H);
  mapMean /= 4 * PI;
  BakeSettings settings = smallSettings();
  settings.size = 64;
  BakeResult result;
  SilentReporter quiet;
  ASSERT_TRUE(bake({map.data(), W, H}, settings, result, quiet).ok());
  ASSERT_EQ(result.sources.size(), 1u);
  const Vec3 d = result.sources[0].direction;
  EXPECT_GT(d.x * sx + d.y * sy + d.z * sz, std::cos(0.05 * PI / 180));
  for (const BakedMap& level : result.levels)
    EXPECT_NEAR(cubeMean(level.faces, level.size) / mapMean, 1.0, 0.005) << "roughness " << level.roughness;
  EXPECT_NEAR(cubeMean(result.irradiance.faces, IRRADIANCE_FACE) / mapMean, 1.0, 0.005);
}

TEST(BakeJob, AStopAskedForInAStepRunsNoLaterStep) {
  const auto map = latLongOf(256, [](double, double y, double) { return Rgb{float(1 + y), 1, 1}; });
  BakeResult result;
  testing::RecordingReporter stopping;
  stopping.stopAfterRows = 3;
  EXPECT_EQ(bake({map.data(), 256, 128}, smallSettings(), result, stopping).outcome, Outcome::CANCELLED);
  EXPECT_TRUE(result.levels.back().faces.empty());
  EXPECT_TRUE(result.irradiance.faces.empty());
  EXPECT_TRUE(result.texels.previewTiles.empty());
}

TEST(BakeJob, TheFilesTexelsDecodeBackToTheMapsTheyHold) {
  const auto map = latLongOf(256, [](double x, double y, double z) {
    return Rgb{float(1 + x * x), float(2 + y), float(0.5 + z * z * 1e3)};
  });
  BakeResult result;
  SilentReporter quiet;
  ASSERT_TRUE(bake({map.data(), 256, 128}, smallSettings(), result, quiet).ok());
  const EncodedTexels& t = result.texels;
  ASSERT_EQ(t.levelScanlines.size(), result.levels.size());
  ASSERT_EQ(t.previewTiles.size(), result.levels.size() + 3);
  for (size_t k = 0; k < result.levels.size(); ++k) {
    const BakedMap& level = result.levels[k];
    const RgbeLayout layout{4 * level.size, 2 * level.size, true, true, true};
    std::vector<Rgb> back(level.latLong.size());
    int64_t lost = 0;
    size_t unread = 0;
    std::vector<size_t> starts;
    const Bytes& scanlines = t.levelScanlines[k];
    ASSERT_TRUE(findScanlines(scanlines.data(), scanlines.size(), layout, starts, unread, quiet).ok());
    EXPECT_EQ(unread, 0u) << "the scanlines fill the encoding";
    ASSERT_TRUE(decodeRgbe(scanlines.data(), scanlines.size(), layout, starts, 1.0, back.data(), lost, quiet).ok());
    // RGBE keeps 8 bits of the largest channel: each channel within 1/128 of it.
    for (size_t i = 0; i < back.size(); ++i) {
      const Rgb& v = level.latLong[i];
      const float largest = std::max({v.r, v.g, v.b});
      EXPECT_NEAR(back[i].r, v.r, largest / 128);
      EXPECT_NEAR(back[i].b, v.b, largest / 128);
    }
    // Half texels, RGBA: a fourth channel of 1.
    const Bytes& bytes = t.specularLevels[k];
    ASSERT_EQ(bytes.size(), level.faces.size() * 8);
    for (size_t i = 0; i < level.faces.size(); i += 97) {
      EXPECT_EQ(bytes[8 * i] | bytes[8 * i + 1] << 8, toHalf(level.faces[i].r));
      EXPECT_EQ(bytes[8 * i + 6] | bytes[8 * i + 7] << 8, 0x3c00);
    }
  }
  BakeSettings bare = smallSettings();
  bare.files = false;
  BakeResult plain;
  ASSERT_TRUE(bake({map.data(), 256, 128}, bare, plain, quiet).ok());
  EXPECT_TRUE(plain.texels.levelScanlines.empty() && plain.texels.previewTiles.empty());
  const auto& a = plain.levels.back().latLong;
  const auto& b = result.levels.back().latLong;
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Rgb)), 0) << "the maps do not depend on the files";
}

}  // namespace
}  // namespace glowsift::bake

namespace glowsift::bake {
namespace {

// The exact bake's maps are the exports' own: each step's output equals the
// export called on what the plan hands it, bit for bit.
TEST(ExactJob, EveryMapIsTheExportsOwnToTheBit) {
  const int32_t W = 128, H = 64;
  const auto input = latLongOf(W, [](double x, double y, double z) {
    return Rgb{float(1 + x * x), float(2 + y), float(0.5 + std::fabs(z))};
  });
  ExactSettings settings;
  settings.size = 64;
  settings.levels = 3;
  settings.irradianceSize = 32;
  ExactResult r;
  SilentReporter quiet;
  ASSERT_TRUE(bakeExact({input.data(), W, H}, settings, r, quiet).ok());
  const auto span = [](Texels& t) { return BufferSpan{t.data(), static_cast<int32_t>(t.size() * sizeof(Rgb))}; };
  const auto same = [](const Texels& a, const Texels& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Rgb)) == 0;
  };
  // The chain: 128 -> 64 (working) -> 32 -> 16 for the levels; the
  // irradiance reads the 32-wide halving the levels made.
  Texels from(input.begin(), input.end()), halves[3];
  int32_t w = W, h = H;
  for (auto& half : halves) {
    half.resize(static_cast<size_t>(w / 2) * (h / 2));
    ASSERT_TRUE(reduceLevel(span(from), w, h, span(half), quiet).ok());
    from = half, w /= 2, h /= 2;
  }
  EXPECT_TRUE(same(r.working.texels, halves[0]));
  for (int k = 0; k < 3; ++k) {
    Texels level(halves[k].size());
    ASSERT_TRUE(prefilterSpecular(span(halves[k]), 64 >> k, 32 >> k, k / 2.0f, span(level), quiet).ok());
    EXPECT_TRUE(same(r.levels[k].texels, level)) << "level " << k;
  }
  Texels irradiance(halves[1].size());
  ASSERT_TRUE(prefilterDiffuse(span(halves[1]), 32, 16, span(irradiance), 1.0f, quiet).ok());
  EXPECT_TRUE(same(r.irradiance.texels, irradiance));
  Texels rebuilt = halves[0];
  float coefficients[27], matrices[48];
  ASSERT_TRUE(
      calcSH9(span(rebuilt), 64, 32, {coefficients, sizeof coefficients}, {matrices, sizeof matrices}, quiet).ok());
  EXPECT_EQ(std::memcmp(coefficients, r.coefficients, sizeof coefficients), 0);
  EXPECT_EQ(std::memcmp(matrices, r.matrices, sizeof matrices), 0);
  EXPECT_TRUE(same(r.reconstruction.texels, rebuilt));
  // Faces only where getCubmap takes the width / 4: 64 -> 16 and 32 -> 8.
  ASSERT_EQ(r.specularCubes.size(), 2u);
  Texels face(16 * 16);
  ASSERT_TRUE(cubeFaceFromMap(span(r.levels[0].texels), 64, 32, 3, span(face), quiet).ok());
  EXPECT_EQ(std::memcmp(face.data(), r.specularCubes[0].faces.data() + 3 * 256, 256 * sizeof(Rgb)), 0);
  EXPECT_EQ(r.irradianceCube.size, 8);
  // The renderers' chains at the 16 face: each mip past the mirror the 32-wide
  // halving prefiltered at its roughness, getCubmap's faces of that, halved
  // by nextlevel under 8. The job reorders the faces for KTX: compared as
  // sets of texel bits, which no reordering changes.
  const auto chainCube = [&](int32_t size, float roughness) {
    Texels filtered(halves[1].size()), cube;
    EXPECT_TRUE(prefilterSpecular(span(halves[1]), 32, 16, roughness, span(filtered), quiet).ok());
    for (int dir = 0; dir < 6; ++dir) {
      Texels face(8 * 8);
      EXPECT_TRUE(cubeFaceFromMap(span(filtered), 32, 16, dir, span(face), quiet).ok());
      for (int32_t n = 8; n > size; n /= 2) {
        Texels half(static_cast<size_t>(n / 2) * (n / 2));
        EXPECT_TRUE(reduceLevel(span(face), n, n, span(half), quiet).ok());
        face = half;
      }
      cube.insert(cube.end(), face.begin(), face.end());
    }
    return cube;
  };
  const auto bitsOf = [](const Texels& texels) {
    std::vector<std::array<uint32_t, 3>> bits(texels.size());
    for (size_t k = 0; k < texels.size(); ++k) std::memcpy(bits[k].data(), &texels[k], sizeof(Rgb));
    std::sort(bits.begin(), bits.end());
    return bits;
  };
  ASSERT_EQ(r.threeLevels.size(), 2u);
  ASSERT_EQ(r.babylonLevels.size(), 5u);
  EXPECT_EQ(bitsOf(r.threeLevels[1].faces), bitsOf(chainCube(8, r.threeLevels[1].roughness)));
  for (size_t m = 1; m < 5; ++m)
    EXPECT_EQ(bitsOf(r.babylonLevels[m].faces),
              bitsOf(chainCube(r.babylonLevels[m].size, r.babylonLevels[m].roughness)))
        << "Babylon.js mip " << m;
}

TEST(ExactJob, AHalvingOfAnOddSideIsNamedBeforeAnyWork) {
  ExactSettings settings;
  settings.size = 64;
  settings.levels = 3;
  // 100 x 50 -> 50 x 25 (working), whose halving for level 1 meets 25.
  const ExactSizes sizes = exactSizes(100, 50, settings);
  EXPECT_EQ(sizes.odd.chain, HalvingChain::LEVEL);
  EXPECT_EQ(sizes.odd.level, 1);
  EXPECT_EQ(sizes.odd.width, 50);
  EXPECT_EQ(sizes.odd.height, 25);
  EXPECT_TRUE(exactSteps(100, 50, settings).empty());
  EXPECT_EQ(exactSizes(128, 64, settings).odd.chain, HalvingChain::NONE);
}

}  // namespace
}  // namespace glowsift::bake

#include "bake/sources/sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bake/geometry/cube.h"
#include "bake/sources/lights.h"
#include "bake/sources/sources_sum.h"
#include "reference_directions.h"

namespace glowsift::bake {
namespace {

using testing::Dir;
using testing::fromAngles;

// A lat-long map written from the definition of the convention, with what
// it holds above the sky summed as it is written: the reference light.
struct Map {
  int32_t width, height;
  std::vector<Rgb> texels;
  double excess = 0;  // integral of (L - sky) over the sphere, red channel

  Map(int32_t w, const std::function<float(Dir)>& sky, const std::function<float(Dir)>& extra)
      : width(w), height(w / 2), texels(static_cast<size_t>(w) * (w / 2)) {
    for (int32_t y = 0; y < height; ++y) {
      const double t = PI_DOUBLE * (y + 0.5) / height;
      const double omega =
          2 * PI_DOUBLE / width * (std::cos(PI_DOUBLE * y / height) - std::cos(PI_DOUBLE * (y + 1) / height));
      for (int32_t x = 0; x < width; ++x) {
        const double p = 2 * PI_DOUBLE * ((x + 0.5) / width - 0.5);
        const Dir d{std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)};
        const float base = sky(d), more = extra(d);
        texels[static_cast<size_t>(y) * width + x] = {base + more, 0.5f * (base + more), base + more};
        excess += more * omega;
      }
    }
  }
  Panorama panorama() const { return {texels.data(), width, height}; }
};

float softSky(Dir d) { return static_cast<float>(1.0 + 0.5 * d.y); }
std::function<float(Dir)> disc(Dir centre, double diameter, float radiance) {
  const double inside = std::cos(diameter / 2 * DEGREE);
  return [=](Dir d) { return dot(d, centre) > inside ? radiance : 0.0f; };
}

struct SunCase {
  const char* where;
  double diameter, elevation, azimuth, ratio;
};

// Suns of the sizes and brightness of real ones and a faint large one, on a
// cube edge, at a cube corner, across the lat-long seam and at the pole.
TEST(CompactSources, FindsEachSunWithItsDirectionLightAndSize) {
  const SunCase cases[] = {
      {"0.5 degrees on the +X/+Z edge", 0.5, 30, 45, 3e4},  {"2 degrees at the +X+Y+Z corner", 2, 35.26, 45, 3e4},
      {"1 degree across the seam", 1, 10, 180, 1e5},        {"2 degrees at the pole", 2, 89.5, 0, 3e4},
      {"4 degrees at 100 times the sky", 4, -20, 100, 100},
  };
  for (const SunCase& c : cases) {
    const Dir centre = fromAngles(c.elevation, c.azimuth);
    const Map map(2048, softSky, disc(centre, c.diameter, static_cast<float>(c.ratio)));
    const std::vector<CompactSource> found = findCompactSources(map.panorama());
    ASSERT_EQ(found.size(), 1u) << c.where;
    const CompactSource& s = found[0];
    const Dir d{s.direction.x, s.direction.y, s.direction.z};
    EXPECT_LT(std::acos(std::min(1.0, dot(d, centre))) / DEGREE, 0.1) << c.where;
    EXPECT_NEAR(s.irradiance.r / map.excess, 1.0, 0.02) << c.where;
    EXPECT_NEAR(s.irradiance.g / s.irradiance.r, 0.5, 1e-3) << c.where << ": its colour";
    // The disc as the map's texels draw it: their count times their size.
    EXPECT_NEAR(s.solidAngle / (map.excess / c.ratio), 1.0, 0.05) << c.where;
    EXPECT_NEAR(s.angularDiameter / c.diameter, 1.0, 0.1) << c.where;
  }
}

// A sun over black, where the sky behind it gives no scale to weigh the
// delta light against: the map's own light does.
TEST(CompactSources, ASunOverABlackSkyIsADirectionalLight) {
  const Map map(
      2048, [](Dir) { return 0.0f; }, disc(fromAngles(30, 45), 0.5, 3e4f));
  const std::vector<CompactSource> found = findCompactSources(map.panorama());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(directionalLights(map.panorama(), found, sharpestRoughness(6)), std::vector<bool>{true});
}

TEST(CompactSources, FindsNothingWithoutACompactBrightSource) {
  const auto none = [](Dir) { return 0.0f; };
  const Map maps[] = {
      Map(
          512, [](Dir) { return 2.0f; }, none),
      Map(1024, softSky, none),
      // A bright horizon band and a wide glow, 20 times the zenith: soft, not compact.
      Map(
          1024, [](Dir d) { return static_cast<float>(0.2 + 4.0 * std::exp(-d.y * d.y * 40) * (1.5 + d.x)); }, none),
      // A long thin line, far brighter than the sky but no compact source.
      Map(1024, softSky, [](Dir d) { return std::fabs(d.y - 0.3) < 0.003 && d.x > 0 ? 1e4f : 0.0f; }),
      Map(
          256, [](Dir) { return 0.0f; }, none),
  };
  for (const Map& map : maps) EXPECT_TRUE(findCompactSources(map.panorama()).empty()) << map.width;
}

TEST(CompactSources, FindsASunInBrightCloudAndSeveralSourcesBrightestFirst) {
  const Dir sun = fromAngles(40, -60), lamp = fromAngles(5, 120);
  // A cloud past each ratio the search steps through but the last (32,
  // 128, 512 times the sky; 2048 parts the sun from it): found in each.
  for (const float brighter : {300.0f, 1000.0f}) {
    const Map clouded(2048, softSky, [&](Dir d) {
      return disc(sun, 0.6, 5e4f)(d) + (dot(d, sun) > std::cos(6.5 * DEGREE) ? brighter : 0.0f);
    });
    const std::vector<CompactSource> found = findCompactSources(clouded.panorama());
    ASSERT_EQ(found.size(), 1u) << brighter;
    EXPECT_LT(std::acos(std::min(1.0, dot({found[0].direction.x, found[0].direction.y, found[0].direction.z}, sun))),
              0.1 * DEGREE)
        << brighter;
  }
  const Map map(2048, softSky, [&](Dir d) {
    const float cloud = dot(d, sun) > std::cos(6.5 * DEGREE) ? 60.0f : 0.0f;
    return disc(sun, 0.6, 5e4f)(d) + cloud + disc(lamp, 1.5, 300)(d);
  });
  const std::vector<CompactSource> found = findCompactSources(map.panorama());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_LT(std::acos(std::min(1.0, dot({found[0].direction.x, found[0].direction.y, found[0].direction.z}, sun))),
            0.1 * DEGREE);
  EXPECT_NEAR(found[0].angularDiameter, 0.6, 0.06);
  // The cloud stays in the map: the sun's light is the disc's above it.
  EXPECT_NEAR(found[0].irradiance.r / (5e4 * 2 * PI_DOUBLE * (1 - std::cos(0.3 * DEGREE))), 1.0, 0.05);
  EXPECT_LT(std::acos(std::min(1.0, dot({found[1].direction.x, found[1].direction.y, found[1].direction.z}, lamp))),
            0.1 * DEGREE);
}

// A sun as a camera records it: each texel the mean of 16 x 16 points over
// it, so that its edge texels hold their covered share, even or
// limb-darkened (I ~ 1 - 0.6 (1 - mu)).
std::vector<Rgb> antiAliasedSun(int32_t width, Dir centre, double diameter, bool limbDarkened) {
  const int32_t height = width / 2;
  std::vector<Rgb> texels(static_cast<size_t>(width) * height);
  const double rho = diameter / 2 * DEGREE;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const double t = PI_DOUBLE * (y + 0.5) / height, p = 2 * PI_DOUBLE * ((x + 0.5) / width - 0.5);
      const Dir d{std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)};
      double sun = 0;
      if (std::acos(std::min(1.0, dot(d, centre))) < rho + 2 * PI_DOUBLE / height)
        for (int a = 0; a < 16; ++a)
          for (int b = 0; b < 16; ++b) {
            const double ts = PI_DOUBLE * (y + (a + 0.5) / 16) / height,
                         ps = 2 * PI_DOUBLE * ((x + (b + 0.5) / 16) / width - 0.5);
            const Dir q{std::sin(ts) * std::cos(ps), std::cos(ts), std::sin(ts) * std::sin(ps)};
            const double r = std::acos(std::min(1.0, dot(q, centre)));
            if (r < rho) sun += limbDarkened ? 1 - 0.6 * (1 - std::sqrt(1 - (r / rho) * (r / rho))) : 1.0;
          }
      const auto v = static_cast<float>(softSky(d) + 3e4 * sun / 256);
      texels[static_cast<size_t>(y) * width + x] = {v, v, v};
    }
  return texels;
}

// Anti-aliased edges are no extra area: a sun three texels across and wider,
// even or limb-darkened, reads its own diameter within 5 %.
TEST(CompactSources, TheDiameterOfAnAntiAliasedSunOfThreeTexelsOrMore) {
  struct Case {
    int32_t width;
    double diameter;
  };
  for (const Case c : {Case{2048, 0.53}, Case{2048, 1.0}, Case{4096, 0.53}})
    for (const bool limbDarkened : {false, true}) {
      const std::vector<Rgb> texels = antiAliasedSun(c.width, fromAngles(25, 70), c.diameter, limbDarkened);
      const std::vector<CompactSource> found = findCompactSources({texels.data(), c.width, c.width / 2});
      ASSERT_EQ(found.size(), 1u);
      EXPECT_NEAR(found[0].angularDiameter / c.diameter, 1.0, 0.05)
          << c.width << " wide, " << c.diameter << " degrees" << (limbDarkened ? ", limb-darkened" : "");
    }
}

// The footprint means a source's texels take out of the resampled cube:
// the sum over its cube texels of mean times solid angle is its light, and
// no cube texel away from the disc loses any of it.
TEST(CompactSources, FootprintsKeepTheLightWithinTheDisc) {
  for (const SunCase& c : {SunCase{"corner", 2, 35.26, 45, 3e4}, SunCase{"seam", 0.5, -10, 180, 3e4}}) {
    const Dir centre = fromAngles(c.elevation, c.azimuth);
    const Map map(2048, softSky, disc(centre, c.diameter, static_cast<float>(c.ratio)));
    const std::vector<CompactSource> found = findCompactSources(map.panorama());
    ASSERT_EQ(found.size(), 1u);
    constexpr int32_t SIZE = 256;
    std::vector<Rgb> faces(6 * SIZE * SIZE, Rgb{0, 0, 0});
    std::vector<SourceTexel> texels;
    forEachSourceTexel(map.panorama(), found, 0, [&](const SourceTexel& t) { texels.push_back(t); });
    subtractFootprints(map.panorama(), texels, SIZE, faces.data());
    double light = 0, astray = 0;
    for (int f = 0; f < 6; ++f)
      for (int32_t i = 0; i < SIZE; ++i)
        for (int32_t j = 0; j < SIZE; ++j) {
          const double v = -faces[(static_cast<size_t>(f) * SIZE + i) * SIZE + j].r;
          light += v * texelSolidAngle(i, j, SIZE);
          const Vec3 d = normalized(cubeFaceDirection(f, texelCentre(j, SIZE), texelCentre(i, SIZE)));
          // Beyond the disc by more than a cube texel and a panorama texel.
          const double away = std::acos(std::min(1.0, dot({d.x, d.y, d.z}, centre))) - c.diameter / 2 * DEGREE;
          if (away > 1.5 * (PI_DOUBLE / 2) / SIZE + PI_DOUBLE / map.height) astray = std::max(astray, std::fabs(v));
        }
    EXPECT_NEAR(light / map.excess, 1.0, 1e-3) << c.where;
    EXPECT_LT(astray, 0.05) << c.where;
  }
}

}  // namespace
}  // namespace glowsift::bake

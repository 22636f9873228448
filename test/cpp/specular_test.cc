#include "bake/kernels/specular.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "recording_reporter.h"
#include "test_maps.h"

namespace glowsift::bake {
namespace {

constexpr int32_t SOURCE = 128, SIZE = 64;
constexpr int SAMPLES = 128;

// A pyramid of random texels, `scale` times each, from SOURCE down to 1.
struct Pyramid {
  std::vector<std::vector<float>> texels;
  std::vector<const Rgb*> levels;

  explicit Pyramid(float scale) {
    for (int32_t s = SOURCE, k = 0; s >= 1; s /= 2, ++k) {
      texels.push_back(testing::randomMap(6 * s, s, 11 + k, 0.0f, 4.0f));
      for (float& v : texels.back()) v *= scale;
      levels.push_back(reinterpret_cast<const Rgb*>(texels.back().data()));
    }
  }
};

std::vector<Rgb> cube() { return std::vector<Rgb>(static_cast<size_t>(6) * SIZE * SIZE); }

// Levels filtered in one pass are each the level filtered alone, bit for
// bit: more than one pass's worth of roughnesses, on a plain map and on one
// near the float range (filtered scaled down and back).
TEST(FilterSpecular, LevelsFilteredTogetherAreEachTheLevelFilteredAlone) {
  const std::vector<float> roughnesses = {0.08f, 0.1f, 0.12f, 0.15f, 0.2f, 0.22f};
  ASSERT_GT(roughnesses.size(), static_cast<size_t>(MAX_SHARED_LEVELS));
  for (const float roughness : roughnesses) ASSERT_TRUE(samplesCore(roughness, SOURCE, SIZE, SAMPLES)) << roughness;
  for (const float scale : {1.0f, 0x1p120f}) {
    const Pyramid pyramid(scale);
    const CubePyramid bordered(pyramid.levels, SOURCE);
    testing::RecordingReporter quiet;
    std::vector<std::vector<Rgb>> together(roughnesses.size(), cube());
    std::vector<GgxTarget> targets;
    for (size_t k = 0; k < roughnesses.size(); ++k) targets.push_back({roughnesses[k], together[k].data()});
    ASSERT_TRUE(filterSpecular(pyramid.levels, bordered, SOURCE, targets, SAMPLES, SIZE, quiet).ok());
    for (size_t k = 0; k < roughnesses.size(); ++k) {
      std::vector<Rgb> alone = cube();
      ASSERT_TRUE(
          filterSpecular(pyramid.levels, bordered, SOURCE, {{roughnesses[k], alone.data()}}, SAMPLES, SIZE, quiet)
              .ok());
      EXPECT_EQ(std::memcmp(alone.data(), together[k].data(), alone.size() * sizeof(Rgb)), 0)
          << "roughness " << roughnesses[k] << ", scale " << scale;
    }
  }
}

// A cube pyramid of `radiance` at texel centres, each coarser level the
// mean of four texels of the one before.
struct SkyPyramid {
  std::vector<std::vector<Rgb>> texels;
  std::vector<const Rgb*> levels;

  template <class Radiance>
  explicit SkyPyramid(const Radiance& radiance) {
    texels.emplace_back(static_cast<size_t>(6) * SOURCE * SOURCE);
    for (int f = 0; f < 6; ++f)
      for (int32_t i = 0; i < SOURCE; ++i)
        for (int32_t j = 0; j < SOURCE; ++j)
          texels[0][(static_cast<size_t>(f) * SOURCE + i) * SOURCE + j] =
              radiance(normalized(cubeFaceDirection(f, texelCentre(j, SOURCE), texelCentre(i, SOURCE))));
    for (int32_t s = SOURCE / 2; s >= 1; s /= 2) {
      const std::vector<Rgb>& finer = texels.back();
      std::vector<Rgb> level(static_cast<size_t>(6) * s * s);
      for (int f = 0; f < 6; ++f)
        for (int32_t i = 0; i < s; ++i)
          for (int32_t j = 0; j < s; ++j) {
            Rgb sum{0, 0, 0};
            for (const auto [a, b] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
              const Rgb& t = finer[(static_cast<size_t>(f) * 2 * s + 2 * i + a) * 2 * s + 2 * j + b];
              sum = {sum.r + t.r / 4, sum.g + t.g / 4, sum.b + t.b / 4};
            }
            level[(static_cast<size_t>(f) * s + i) * s + j] = sum;
          }
      texels.push_back(std::move(level));
    }
    for (const auto& level : texels) levels.push_back(level.data());
  }
};

// The GGX-weighted mean (n = v = r) over the texels of level 0, each at its
// centre with its exact solid angle: the filter's definition, summed by
// brute force.
Rgb bruteForce(const SkyPyramid& sky, Vec3 n, float roughness) {
  const double alpha = static_cast<double>(roughness) * roughness;
  double r = 0, g = 0, b = 0, w = 0;
  for (int f = 0; f < 6; ++f)
    for (int32_t i = 0; i < SOURCE; ++i)
      for (int32_t j = 0; j < SOURCE; ++j) {
        const Vec3 d = normalized(cubeFaceDirection(f, texelCentre(j, SOURCE), texelCentre(i, SOURCE)));
        const double nl =
            static_cast<double>(n.x) * d.x + static_cast<double>(n.y) * d.y + static_cast<double>(n.z) * d.z;
        if (nl <= 0.0) continue;
        const double weight = ggxKernel(nl, alpha * alpha) * texelSolidAngle(i, j, SOURCE);
        const Rgb& t = sky.texels[0][(static_cast<size_t>(f) * SOURCE + i) * SOURCE + j];
        r += t.r * weight, g += t.g * weight, b += t.b * weight, w += weight;
      }
  return {static_cast<float>(r / w), static_cast<float>(g / w), static_cast<float>(b / w)};
}

// The renderers' nearly mirror-like mips, evaluated by bands (the core's
// outer cells and the tail on coarser cubes), against the brute force on a
// sky with detail in every band and a bright sharp edge, at every 97th
// texel; and a constant sky gives its constant. The lobes are those of a
// three.js and a Babylon.js mip 1 at this face size, in one pass.
TEST(FilterSpecular, BandedChainMipsAreTheBruteForceFilter) {
  const std::vector<float> roughnesses = {0.134f, 0.136f};
  const auto textured = [](Vec3 d) {
    const float v = 1.0f + 0.5f * std::sin(9.0f * d.x) * std::cos(7.0f * d.y) +
                    0.25f * std::sin(23.0f * d.z + 5.0f * d.x) + (d.y > 0.3f ? 2.0f : 0.0f);
    return Rgb{v, 0.8f * v, 1.2f * v - 0.1f * d.z};
  };
  const SkyPyramid sky(textured), flat([](Vec3) { return Rgb{0.7f, 1.3f, 2.1f}; });
  testing::RecordingReporter quiet;
  const auto filtered = [&](const SkyPyramid& map) {
    const CubePyramid bordered(map.levels, SOURCE);
    std::vector<std::vector<Rgb>> faces(roughnesses.size(), cube());
    std::vector<GgxTarget> targets;
    for (size_t k = 0; k < roughnesses.size(); ++k) targets.push_back({roughnesses[k], faces[k].data()});
    EXPECT_TRUE(
        filterSpecular(map.levels, bordered, SOURCE, targets, 512, SIZE, quiet, nullptr, Evaluation::BANDED).ok());
    return faces;
  };
  const auto near = [](const Rgb& got, const Rgb& want, float tolerance) {
    return std::fabs(got.r - want.r) <= tolerance * want.r && std::fabs(got.g - want.g) <= tolerance * want.g &&
           std::fabs(got.b - want.b) <= tolerance * want.b;
  };
  const auto banded = filtered(sky), constant = filtered(flat);
  for (size_t k = 0; k < roughnesses.size(); ++k)
    for (int64_t t = 0; t < 6 * SIZE * SIZE; ++t) {
      ASSERT_TRUE(near(constant[k][t], flat.texels[0][0], 1e-5f)) << "roughness " << roughnesses[k] << " texel " << t;
      if (t % 97 != 0) continue;
      const int f = static_cast<int>(t / (SIZE * SIZE));
      const auto i = static_cast<int32_t>(t / SIZE % SIZE), j = static_cast<int32_t>(t % SIZE);
      const Vec3 n = normalized(cubeFaceDirection(f, texelCentre(j, SIZE), texelCentre(i, SIZE)));
      ASSERT_TRUE(near(banded[k][t], bruteForce(sky, n, roughnesses[k]), 0.02f))
          << "roughness " << roughnesses[k] << " texel " << t;
    }
}

}  // namespace
}  // namespace glowsift::bake

#include "bake/specular.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace glowsift::bake

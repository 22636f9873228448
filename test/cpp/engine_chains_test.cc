// The renderers' chains: their schedules against the renderers' own
// formulas, Babylon's face layout against the direction rule it stands for,
// and RGBD decoded as Babylon decodes it.
#include "bake/encodings/engine_chains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "bake/geometry/cube.h"

namespace glowsift::bake {
namespace {

TEST(EngineChains, ThreeRunsToEightByEightAtItsRoughness) {
  const auto chain = threeChain(256);
  ASSERT_EQ(chain.size(), 6u);  // maxLod = log2(256) - 3
  for (int l = 0; l <= 5; ++l) {
    EXPECT_EQ(chain[l].size, 256 >> l);
    // three's shader reads mip maxLod r (2 - r) for roughness r.
    const double r = chain[l].roughness;
    EXPECT_NEAR(5.0 * r * (2.0 - r), l, 1e-5) << l;
  }
  EXPECT_EQ(threeChain(8).size(), 1u);
}

TEST(EngineChains, BabylonRunsToOneByOneAtItsAlpha) {
  const auto chain = babylonChain(256);
  ASSERT_EQ(chain.size(), 9u);
  EXPECT_EQ(chain[0].roughness, 0.0f);
  for (int l = 1; l <= 8; ++l) {
    EXPECT_EQ(chain[l].size, 256 >> l);
    // Babylon's shader reads lod 0.8 log2(size alpha) for alpha = roughness^2.
    const double alpha = double{chain[l].roughness} * chain[l].roughness;
    EXPECT_NEAR(0.8 * std::log2(256 * alpha), l, 1e-5) << l;
  }
}

// Babylon's face f, texel (i, j), uploaded upside down, is sampled along the
// GL direction q of texel (size - 1 - i, j), and must hold the bake's texel
// along (q.z, q.y, q.x).
TEST(EngineChains, BabylonFacesHoldTheMirroredDirection) {
  constexpr int32_t N = 8;
  std::vector<Rgb> faces(FACES * N * N);
  for (size_t k = 0; k < faces.size(); ++k) faces[k] = {static_cast<float>(k), 0, 0};
  std::vector<Rgb> out(faces.size());
  laidOutCube(faces.data(), N, BABYLON_FACES, out.data());
  for (int f = 0; f < FACES; ++f)
    for (int32_t i = 0; i < N; ++i)
      for (int32_t j = 0; j < N; ++j) {
        const float s = (2.0f * j + 1.0f) / N - 1.0f, t = (2.0f * (N - 1 - i) + 1.0f) / N - 1.0f;
        const Vec3 q = cubeFaceDirection(f, s, t);
        const FacePoint p = facePoint({q.z, q.y, q.x});
        const auto texel = [](float c) { return static_cast<int32_t>(std::lround((c + 1.0f) * 0.5f * N - 0.5f)); };
        const size_t expected = (static_cast<size_t>(p.face) * N + texel(p.t)) * N + texel(p.s);
        EXPECT_EQ(out[(static_cast<size_t>(f) * N + i) * N + j].r, static_cast<float>(expected))
            << f << " " << i << " " << j;
      }
}

TEST(EngineChains, RgbdDecodesAsBabylonDecodesIt) {
  const auto decoded = [](const uint8_t* b, int c) { return std::pow(b[c] / 255.0, 2.2) / (b[3] / 255.0); };
  for (const float v : {0.002f, 0.05f, 0.5f, 1.0f, 3.7f, 40.0f, 250.0f}) {
    const Rgb texel{v, v / 2, v / 4};
    const auto bytes = rgbdTexels(&texel, 1);
    // Within half an 8-bit step of the gamma-2.2 channel: a step of byte b
    // moves the value by about 2.2 / b of itself.
    EXPECT_NEAR(decoded(bytes.data(), 0), v, 1.1 * 1.05 / bytes[0] * v) << v;
    EXPECT_NEAR(decoded(bytes.data(), 1), v / 2, 1.1 * 1.05 / bytes[1] * v / 2) << v;
  }
  const Rgb edge[] = {{1000.0f, 0, 0},
                      {0, 0, 0},
                      {std::numeric_limits<float>::quiet_NaN(), 1.0f, -1.0f},
                      {std::numeric_limits<float>::infinity(), 0, 0}};
  const auto bytes = rgbdTexels(edge, 4);
  EXPECT_NEAR(decoded(bytes.data(), 0), 255.0, 1e-9);  // beyond the range: its top
  EXPECT_EQ(decoded(bytes.data() + 4, 0), 0.0);
  EXPECT_EQ(bytes[8], 0);  // NaN and negative channels read as 0
  EXPECT_EQ(bytes[10], 0);
  EXPECT_NEAR(decoded(bytes.data() + 12, 0), 255.0, 1e-9);
}

// The divisor byte is floor(255 / max), never rounded, at the values where
// the two part: 255 / max just above and below a half, and at a whole number.
TEST(EngineChains, RgbdDivisorIsFlooredAtItsBoundaries) {
  for (const double quotient : {2.5, 2.49, 2.51, 7.6, 7.4, 100.5, 254.5, 254.99, 3.0, 1.2}) {
    const auto largest = static_cast<float>(255.0 / quotient);
    const Rgb texel{largest, largest / 3, 0.0f};
    const auto bytes = rgbdTexels(&texel, 1);
    const double expected = std::clamp(std::floor(255.0f / largest), 1.0f, 255.0f);
    EXPECT_EQ(bytes[3], expected) << "255 / max = " << quotient;
    const double scaled = static_cast<double>(largest) * (expected / 255.0);
    EXPECT_EQ(bytes[0], std::lround(255.0 * std::pow(std::min(scaled, 1.0), 1.0 / 2.2))) << quotient;
  }
}

}  // namespace
}  // namespace glowsift::bake

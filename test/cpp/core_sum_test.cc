#include "bake/core_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_maps.h"

namespace glowsift::bake {
namespace {

// A pyramid of random texels from `size` down to 1, and a lobe whose samples
// spread over the sphere with lods across the whole chain, fractional and whole.
struct Scene {
  std::vector<std::vector<float>> texels;
  std::vector<const Rgb*> faces;
  std::vector<BorderedCube> levels;
  int32_t size;
  std::vector<LobeSample> lobe;

  explicit Scene(int32_t faceSize) : size(faceSize) {
    for (int32_t s = size, k = 0; s >= 1; s /= 2, ++k) {
      texels.push_back(testing::randomMap(6 * s, s, 7 + k, 0.0f, 5.0f));
      faces.push_back(reinterpret_cast<const Rgb*>(texels.back().data()));
      levels.emplace_back(faces.back(), s);
    }
    const std::vector<float> angles = testing::randomMap(101, 1, 3, 0.0f, 1.0f);
    for (int k = 0; k < 101; ++k) {
      const float theta = 3.0f * angles[3 * k], phi = 6.2831853f * angles[3 * k + 1];
      const float lod = k % 3 == 0 ? static_cast<float>(k % 5) : 6.0f * angles[3 * k + 2];
      lobe.push_back({{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)},
                      0.01f + angles[3 * k + 2],
                      lod});
    }
  }
};

const std::vector<Vec3> NORMALS = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0.6f, -0.8f, 0}, {0.267f, 0.534f, -0.802f}};

// The reference: each sample read level by level with BorderedCube, blended
// by its lod's fraction, summed in double.
TEST(CoreSum, IsTheWeightedSumOfTrilinearLookups) {
  const Scene scene(16);
  const CubePyramid pyramid(scene.faces, scene.size);
  const CoreSamples samples(scene.lobe, pyramid);
  for (const Vec3 n : NORMALS) {
    const Frame f = frameAround(n);
    double r = 0, g = 0, b = 0;
    for (const LobeSample& s : scene.lobe) {
      const Vec3 l{f.t.x * s.l.x + f.b.x * s.l.y + n.x * s.l.z, f.t.y * s.l.x + f.b.y * s.l.y + n.y * s.l.z,
                   f.t.z * s.l.x + f.b.z * s.l.y + n.z * s.l.z};
      const float lod = std::fmin(s.lod, static_cast<float>(scene.levels.size() - 1));
      const int lower = static_cast<int>(lod);
      const Rgb a = scene.levels[lower].bilinear(l);
      const Rgb c = lod > lower ? scene.levels[lower + 1].bilinear(l) : a;
      const float t = lod - lower;
      r += (a.r + (c.r - a.r) * t) * s.weight;
      g += (a.g + (c.g - a.g) * t) * s.weight;
      b += (a.b + (c.b - a.b) * t) * s.weight;
    }
    const Rgb sum = coreSum(samples, pyramid.texels(), f, n);
    EXPECT_NEAR(sum.r, r, 1e-5 * r);
    EXPECT_NEAR(sum.g, g, 1e-5 * g);
    EXPECT_NEAR(sum.b, b, 1e-5 * b);
  }
}

TEST(CoreSum, AvxLanesGiveThePortableBits) {
  if (!avx2Supported()) GTEST_SKIP() << "no AVX2 on this machine";
  for (const int32_t size : {1, 8, 64}) {
    const Scene scene(size);
    const CubePyramid pyramid(scene.faces, scene.size);
    const CoreSamples samples(scene.lobe, pyramid);
    for (const Vec3 n : NORMALS) {
      const Frame f = frameAround(n);
      EXPECT_TRUE(
          testing::sameBits(coreSum(samples, pyramid.texels(), f, n), coreSumAvx2(samples, pyramid.texels(), f, n)))
          << "size " << size << " at (" << n.x << ", " << n.y << ", " << n.z << ")";
    }
  }
}

}  // namespace
}  // namespace glowsift::bake

/*
 * Tests the lobe summing kernel in two steps. The portable version must match a plain
 * double-precision sum of trilinear lookups to a relative 1e-5, and the AVX2 version must then
 * match the portable one bit for bit. Both tests draw on Scene, whose fixed seeds give the same
 * pyramid, cells and weights for a given size.
 */
#include "bake/kernels/core_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_maps.h"

namespace glowsift::bake {
namespace {

// A pyramid of random texels from `size` down to 1, and cells spread over
// the sphere with lods across the whole chain, fractional and whole (the
// first two blocks of lanes whole only), each with a weight for each of
// three lobes.
struct Scene {
  std::vector<std::vector<float>> texels;
  // Points into the buffers of `texels`. Growing that vector moves its elements, which keeps their
  // storage, but a copied Scene would still point into the original's.
  std::vector<const Rgb*> faces;
  std::vector<BorderedCube> levels;
  int32_t size;
  std::vector<LobeCell> cells;
  std::vector<std::vector<float>> weights;

  explicit Scene(int32_t faceSize) : size(faceSize), weights(3) {
    for (int32_t s = size, k = 0; s >= 1; s /= 2, ++k) {
      texels.push_back(testing::randomMap(6 * s, s, 7 + k, 0.0f, 5.0f));
      faces.push_back(reinterpret_cast<const Rgb*>(texels.back().data()));
      levels.emplace_back(faces.back(), s);
    }
    // 101 is no multiple of eight, so eight float lanes leave a tail of five cells.
    const std::vector<float> angles = testing::randomMap(101, 1, 3, 0.0f, 1.0f);
    for (int k = 0; k < 101; ++k) {
      const float theta = 3.0f * angles[3 * k], phi = 6.2831853f * angles[3 * k + 1];
      // Lods reach towards 6, past the last level of a small pyramid: size 16 has five levels, so
      // anything above 4 must clamp.
      const float lod = k < 16 || k % 3 == 0 ? static_cast<float>(k % 5) : 6.0f * angles[3 * k + 2];
      cells.push_back({{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)},
                       lod,
                       std::cos(theta),
                       0.0});
      // The shift by 17 m gives each lobe its own weights from the same numbers: cell 90 of lobe 1
      // takes entry 107 % 101 = 6.
      for (int m = 0; m < 3; ++m) weights[m].push_back(0.01f + angles[3 * ((k + 17 * m) % 101) + 2]);
    }
  }
  std::vector<Rgb> sums(const CubePyramid& pyramid, const Frame& f, Vec3 n, bool avx2) const {
    const CoreSamples samples(cells, weights, pyramid);
    std::vector<Rgb> out(weights.size());
    (avx2 ? coreSumAvx2 : coreSum)(samples, pyramid.texels(), f, n, out.data());
    return out;
  }
};

const std::vector<Vec3> NORMALS = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0.6f, -0.8f, 0}, {0.267f, 0.534f, -0.802f}};

// The reference: each cell read level by level with BorderedCube, blended
// by its lod's fraction, summed in double, lobe by lobe.
TEST(CoreSum, IsTheWeightedSumOfTrilinearLookupsForEachLobe) {
  const Scene scene(16);
  const CubePyramid pyramid(scene.faces, scene.size);
  for (const Vec3 n : NORMALS) {
    const Frame f = frameAround(n);
    const std::vector<Rgb> sums = scene.sums(pyramid, f, n, false);
    for (size_t m = 0; m < scene.weights.size(); ++m) {
      double r = 0, g = 0, b = 0;
      for (size_t k = 0; k < scene.cells.size(); ++k) {
        const Vec3 s = scene.cells[k].l;
        const Vec3 l{f.t.x * s.x + f.b.x * s.y + n.x * s.z, f.t.y * s.x + f.b.y * s.y + n.y * s.z,
                     f.t.z * s.x + f.b.z * s.y + n.z * s.z};
        // After the clamp a whole lod reads one level only, so levels[lower + 1] is never past the
        // end. A lod of 2.25 takes three quarters of level 2 and a quarter of level 3.
        const float lod = std::fmin(scene.cells[k].lod, static_cast<float>(scene.levels.size() - 1));
        const int lower = static_cast<int>(lod);
        const Rgb a = scene.levels[lower].bilinear(l);
        const Rgb c = lod > lower ? scene.levels[lower + 1].bilinear(l) : a;
        const float t = lod - lower;
        const float w = scene.weights[m][k];
        r += (a.r + (c.r - a.r) * t) * w;
        g += (a.g + (c.g - a.g) * t) * w;
        b += (a.b + (c.b - a.b) * t) * w;
      }
      EXPECT_NEAR(sums[m].r, r, 1e-5 * r) << "lobe " << m;
      EXPECT_NEAR(sums[m].g, g, 1e-5 * g) << "lobe " << m;
      EXPECT_NEAR(sums[m].b, b, 1e-5 * b) << "lobe " << m;
    }
  }
}

// Float addition depends on its order, so equal bits require both kernels to add and round alike;
// a change to one needs its match in the other.
TEST(CoreSum, AvxLanesGiveThePortableBits) {
  if (!avx2Supported()) GTEST_SKIP() << "no AVX2 on this machine";
  // Size 1 has a single level, so every lod clamps to 0; size 64 has seven, enough for lods up to
  // 6.
  for (const int32_t size : {1, 8, 64}) {
    const Scene scene(size);
    const CubePyramid pyramid(scene.faces, scene.size);
    for (const Vec3 n : NORMALS) {
      const Frame f = frameAround(n);
      const std::vector<Rgb> portable = scene.sums(pyramid, f, n, false), lanes = scene.sums(pyramid, f, n, true);
      for (size_t m = 0; m < portable.size(); ++m)
        EXPECT_TRUE(testing::sameBits(portable[m], lanes[m]))
            << "lobe " << m << ", size " << size << " at (" << n.x << ", " << n.y << ", " << n.z << ")";
    }
  }
}

}  // namespace
}  // namespace glowsift::bake

#include "bake/geometry/cube.h"

#include <gtest/gtest.h>

#include "bake/geometry/overlap.h"

#include <cmath>

namespace glowsift::bake {
namespace {

TEST(TexelSolidAngles, AreTheFunctionsDoublesAndTileTheSphere) {
  for (const int32_t size : {1, 3, 64, 1000}) {
    const TexelSolidAngles table(size);
    double sphere = 0;
    for (int32_t i = 0; i < size; ++i)
      for (int32_t j = 0; j < size; ++j) {
        EXPECT_EQ(table.at(i, j), texelSolidAngle(i, j, size)) << size << ": " << i << ", " << j;
        // One face stands for all six.
        sphere += 6 * table.at(i, j);
      }
    EXPECT_NEAR(sphere, 4 * 3.14159265358979323846, 1e-9) << size;
  }
}

// The overlaps' face coordinates are the cube's own: on every face, the
// direction through (s, t) lands back at (s, t) there, inside the face's
// half-space, and outside the opposite face's.
TEST(Overlap, FaceCoordinatesAreTheCubesOnEveryFace) {
  for (int face = 0; face < FACES; ++face)
    for (const float s : {-0.9f, -0.3f, 0.0f, 0.55f, 1.0f})
      for (const float t : {-1.0f, -0.2f, 0.4f, 0.85f}) {
        const Vec3 d = normalized(cubeFaceDirection(face, s, t));
        FacePoint2 p;
        ASSERT_TRUE(onFaceAt(face, d, p)) << face;
        EXPECT_NEAR(p.s, s, 1e-6) << "face " << face << " at (" << s << ", " << t << ")";
        EXPECT_NEAR(p.t, t, 1e-6) << "face " << face << " at (" << s << ", " << t << ")";
        EXPECT_FALSE(onFaceAt(face ^ 1, d, p)) << face;
      }
}

}  // namespace
}  // namespace glowsift::bake

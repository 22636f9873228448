/*
 * Compares each tabulated texel solid angle with the function's own result, exactly, and checks
 * that together they cover the sphere.
 */
#include "bake/cube.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace glowsift::bake

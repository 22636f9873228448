// Half-float texels against bit patterns worked out by hand from IEEE 754:
// round to nearest, ties to even, subnormals too; beyond 65504 the largest
// half with its sign, counted; a fourth channel of 1.
#include "bake/texels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace glowsift::bake {
namespace {

TEST(Texels, HalvesRoundToNearestEvenAndSaturateBeyondTheLargest) {
  const struct {
    float value;
    uint16_t bits;
  } cases[] = {
      {1.0f, 0x3c00},
      {1.0f + 0x1p-11f, 0x3c00},             // halfway between 1 and 1 + 2^-10: to the even one
      {1.0f + 3 * 0x1p-11f, 0x3c02},         // halfway between 1 + 2^-10 and 1 + 2^-9: to the even one
      {1.0f + 0x1p-11f + 0x1p-20f, 0x3c01},  // just above halfway
      {-2.5f, 0xc100},
      {0.1f, 0x2e66},
      {0x1p-24f, 0x0001},      // the smallest subnormal
      {3 * 0x1p-25f, 0x0002},  // halfway between 1 and 2 subnormal steps: to the even one
      {0x1p-25f, 0x0000},      // halfway between 0 and the smallest: to zero
      {65504.0f, 0x7bff},
      {65519.0f, 0x7bff},  // beyond the largest: saturated
      {1e5f, 0x7bff},
      {-1e6f, 0xfbff},
      {INFINITY, 0x7bff},
      {0.0f, 0x0000},
  };
  constexpr int COUNT = sizeof cases / sizeof cases[0];
  std::vector<float> rgb(COUNT);
  for (int k = 0; k < COUNT; ++k) rgb[k] = cases[k].value;
  const int64_t texels = COUNT / 3;
  std::vector<uint8_t> out(texels * 4 * 2);
  EXPECT_EQ(packTexels(rgb.data(), texels, 3, 4, ChannelType::HALF, out.data()), 4);
  const auto half = [&](int64_t at) { return static_cast<uint16_t>(out[2 * at] | out[2 * at + 1] << 8); };
  for (int k = 0; k < COUNT; ++k) EXPECT_EQ(half(4 * (k / 3) + k % 3), cases[k].bits) << cases[k].value;
  for (int64_t t = 0; t < texels; ++t) EXPECT_EQ(half(4 * t + 3), 0x3c00) << "alpha of texel " << t;
}

}  // namespace
}  // namespace glowsift::bake

// Texels against bit patterns worked out by hand from the formats'
// definitions: half floats (IEEE 754: round to nearest, ties to even,
// subnormals too; beyond 65504 the largest half with its sign, counted; a
// fourth channel of 1), E5B9G9R9 (EXT_texture_shared_exponent) and
// B10G11R11 (unsigned 11- and 10-bit floats, bias 15).
#include "bake/encodings/texels.h"
#include "common/small_floats.h"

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

uint32_t rgb9e5(uint32_t r, uint32_t g, uint32_t b, uint32_t exponent) { return r | g << 9 | b << 18 | exponent << 27; }

TEST(Texels, SharedExponentsFollowTheLargestChannelAndRoundToNearest) {
  const struct {
    float r, g, b;
    uint32_t word;
  } cases[] = {
      {1, 1, 1, rgb9e5(256, 256, 256, 16)},  // 1 = 256 2^(16 - 15 - 9)
      {0, 0, 0, 0},
      {0.5f, 0.25f, 0.125f, rgb9e5(256, 128, 64, 15)},
      {65408, 0, 0, rgb9e5(511, 0, 0, 31)},        // the largest: 511 2^7
      {511.75f, 0, 0, rgb9e5(256, 0, 0, 25)},      // rounds to 512 at exponent 24: one exponent up
      {3, 1.0f / 1024, 0, rgb9e5(384, 0, 0, 17)},  // 1/1024 is under half a step of 2^-7
  };
  for (const auto& c : cases) EXPECT_EQ(toRgb9e5(c.r, c.g, c.b), c.word) << c.r << " " << c.g << " " << c.b;
  // Beyond the largest and below 0: clamped and counted.
  const float rgb[3] = {1e6f, 0.5f, -1.0f};
  uint8_t out[4];
  EXPECT_EQ(packTexels(rgb, 1, 3, 3, ChannelType::E5B9G9R9, out), 2);
  EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24, rgb9e5(511, 0, 0, 31));
}

uint32_t r11g11b10(uint32_t r, uint32_t g, uint32_t b) { return r | g << 11 | b << 22; }

TEST(Texels, SmallFloatsRoundToNearestEvenWithTheirSubnormals) {
  const struct {
    float r, g, b;
    uint32_t word;
  } cases[] = {
      {1, 1, 1, r11g11b10(15 << 6, 15 << 6, 15 << 5)},
      {1 + 0x1p-7f, 1 + 3 * 0x1p-7f, 1 + 0x1p-6f, r11g11b10(15 << 6, (15 << 6) + 2, 15 << 5)},  // ties to even
      {65024, 65024, 64512, r11g11b10(0x7bf, 0x7bf, 0x3df)},                                    // the largest of each
      {0x1p-20f, 0x1p-21f, 0x1p-19f, r11g11b10(1, 0, 1)},        // the smallest subnormals; half of one to 0
      {0x1.8p-21f, 0x1.8p-21f, 0x1.8p-20f, r11g11b10(1, 1, 1)},  // three quarters of one: up to it
      {0, 0.5f, 2, r11g11b10(0, 14 << 6, 16 << 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(toR11g11b10(c.r, c.g, c.b), c.word) << c.r << " " << c.g << " " << c.b;
  const float rgb[3] = {70000.0f, -0.5f, 1e9f};
  uint8_t out[4];
  EXPECT_EQ(packTexels(rgb, 1, 3, 3, ChannelType::B10G11R11, out), 3);
  EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24, r11g11b10(0x7bf, 0, 0x3df));
  // Blue's bound is the 10-bit one: 64800 is beyond it (clamped, counted)
  // and within green's.
  const float between[3] = {1.0f, 64800.0f, 64800.0f};
  EXPECT_EQ(packTexels(between, 1, 3, 3, ChannelType::B10G11R11, out), 1);
  EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24,
            r11g11b10(15 << 6, 0x7bf, 0x3df));  // green: 64800 rounds up to 65024
}

}  // namespace
}  // namespace glowsift::bake

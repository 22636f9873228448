/*
 * Checks the lat-long lookup by angles, by position in the unit square and by direction, mostly
 * bit for bit against texels read directly or a blend worked out in the test. The fixture holds a
 * random 6 x 4 map, and its image reads that map's storage. Directions become angles first, so
 * their tests sit where that step is delicate: the seam, the poles and lengths just over one. The
 * last tests cover the table of texel directions, whose rows are spaced differently from those of
 * the lookup.
 */
#include "sources/lat_long_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_maps.h"

namespace glowsift {
namespace {

using testing::randomMap;
using testing::sameBits;

class LatLongImageTest : public ::testing::Test {
 protected:
  static constexpr int W = 6, H = 4;
  // Declared before the image: members are initialised in this order, and the image takes the
  // map's data pointer.
  std::vector<float> map = randomMap(W, H, 5);
  LatLongImage image{map.data(), W, H};
};

TEST_F(LatLongImageTest, CornersAreExactTexels) {
  // Positions are scaled by W - 1 and H - 1, so u = 1 lands on column 5 itself and not beyond it.
  EXPECT_TRUE(sameBits(image.sampleAngles(0.0f, -PI), image.texel(0, 0)));
  EXPECT_TRUE(sameBits(image.sampleAngles(PI, PI), image.texel(W - 1, H - 1)));
  EXPECT_TRUE(sameBits(image.sampleBilinear(1.0f, 0.0f), image.texel(W - 1, 0)));
  EXPECT_TRUE(sameBits(image.sampleBilinear(0.0f, 1.0f), image.texel(0, H - 1)));
}

TEST_F(LatLongImageTest, AnglesBeyondTheirRangeClampToTheLimit) {
  for (float theta : {0.3f, 1.7f}) {
    EXPECT_TRUE(sameBits(image.sampleAngles(theta, -5.0f), image.sampleAngles(theta, -PI)));
    EXPECT_TRUE(sameBits(image.sampleAngles(theta, 9.0f), image.sampleAngles(theta, PI)));
  }
  EXPECT_TRUE(sameBits(image.sampleAngles(-1.0f, 0.4f), image.sampleAngles(0.0f, 0.4f)));
  EXPECT_TRUE(sameBits(image.sampleAngles(4.0f, 0.4f), image.sampleAngles(PI, 0.4f)));
}

TEST_F(LatLongImageTest, BilinearBlendsAlongTheRowFirst) {
  // Position (2.5, 1.25): an independent evaluation of the same blend.
  const float u = 2.5f / (W - 1), v = 1.25f / (H - 1);
  const Rgb got = image.sampleBilinear(u, v);
  // Scaled back from the rounded u and v rather than set to 2.5 and 1.25, so that the weights,
  // near 0.5 and 0.25, carry the same rounding as the lookup.
  const float fx = (W - 1) * u, fy = (H - 1) * v;
  const float tx = fx - 2.0f, ty = fy - 1.0f;
  const Rgb a = image.texel(2, 1), b = image.texel(3, 1), c = image.texel(2, 2), d = image.texel(3, 2);
  const float top = a.g + (b.g - a.g) * tx, bottom = c.g + (d.g - c.g) * tx;
  EXPECT_TRUE(sameBits(got.g, top + (bottom - top) * ty));
}

TEST_F(LatLongImageTest, NoWrapAtTheSeam) {
  // Only column 0 is lit: just short of phi = pi the lookup blends the last two columns.
  std::vector<float> seam(W * H * 3, 0.0f);
  for (int y = 0; y < H; ++y) seam[(y * W) * 3] = 100.0f;
  const LatLongImage lit(seam.data(), W, H);
  // u is about 0.99984, so the column position is 4.9992: columns 4 and 5 share the blend and both
  // are black.
  EXPECT_EQ(lit.sampleAngles(1.0f, PI - 1e-3f).r, 0.0f);
  EXPECT_EQ(lit.sampleDirection(-1.0f, 0.0f, 1e-3f).r, 0.0f);
  EXPECT_EQ(lit.sampleDirection(-1.0f, 0.0f, 0.0f).r, 0.0f);    // atan2(+0, -1) = pi: u = 1
  EXPECT_GT(lit.sampleDirection(-1.0f, 0.0f, -0.0f).r, 99.0f);  // atan2(-0, -1) = -pi: u = 0
}

TEST_F(LatLongImageTest, PolesReadTheMiddleOfTheirRow) {
  // Straight up or down x and z are both zero, and atan2(0, 0) = 0 puts the azimuth in the middle,
  // u = 0.5.
  const Rgb top = image.sampleDirection(0.0f, 1.0f, 0.0f);
  const Rgb bottom = image.sampleDirection(0.0f, -1.0f, 0.0f);
  // Position (W - 1) / 2 = 2.5: halfway between texels 2 and 3.
  const float topR = image.texel(2, 0).r + (image.texel(3, 0).r - image.texel(2, 0).r) * 0.5f;
  const float bottomR = image.texel(2, H - 1).r + (image.texel(3, H - 1).r - image.texel(2, H - 1).r) * 0.5f;
  EXPECT_TRUE(sameBits(top.r, topR));
  EXPECT_TRUE(sameBits(bottom.r, bottomR));
}

TEST_F(LatLongImageTest, DirectionJustBeyondThePoleReadsThePole) {
  // A unit vector rounded a step long must not turn into NaN through acos.
  EXPECT_TRUE(sameBits(image.sampleDirection(0.0f, 1.0000001f, 0.0f), image.sampleDirection(0.0f, 1.0f, 0.0f)));
  EXPECT_TRUE(sameBits(image.sampleDirection(0.0f, -1.0000001f, 0.0f), image.sampleDirection(0.0f, -1.0f, 0.0f)));
  // The limit on y must not swallow a NaN: it has to come through in each channel.
  const Rgb nan = image.sampleDirection(0.0f, std::nanf(""), 0.0f);
  EXPECT_TRUE(std::isnan(nan.r) && std::isnan(nan.g) && std::isnan(nan.b));
}

TEST(LatLongImageSmall, OneTexelAndOneColumnImages) {
  std::vector<float> one{0.25f, 0.5f, 0.75f};
  const LatLongImage single(one.data(), 1, 1);
  for (Vec3 d : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0.6f, -0.8f, 0}, Vec3{0, 0, -1}})
    EXPECT_TRUE(sameBits(single.sampleDirection(d.x, d.y, d.z), Rgb{0.25f, 0.5f, 0.75f}));
  EXPECT_TRUE(sameBits(single.sampleAngles(2.0f, 1.0f), Rgb{0.25f, 0.5f, 0.75f}));

  std::vector<float> column = randomMap(1, 5, 9);
  const LatLongImage narrow(column.data(), 1, 5);
  // A width of 1 makes phi irrelevant; PI / 2 gives v = 0.5 and row position 0.5 * 4 = 2, an exact
  // texel.
  for (float phi : {-3.0f, 0.0f, 2.0f})
    EXPECT_TRUE(sameBits(narrow.sampleAngles(PI / 2, phi), narrow.sampleBilinear(0.0f, 0.5f)));
  EXPECT_TRUE(sameBits(narrow.sampleAngles(PI / 2, 0.0f), narrow.texel(0, 2)));
}

TEST(DirTable, MatchesTheTexelAnglesAndRowZeroIsThePole) {
  const int w = 8, h = 4;
  const auto table = buildDirTable(w, h);
  ASSERT_TRUE(table);
  for (int x = 0; x < w; ++x) {
    const Vec3 d = table[x];
    EXPECT_EQ(std::fabs(d.x), 0.0f);
    EXPECT_EQ(d.y, 1.0f);
    EXPECT_EQ(std::fabs(d.z), 0.0f);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The table divides by h, not h - 1: with h = 4 the rows stand at 0, 45, 90 and 135 degrees,
      // so no row reaches the lower pole.
      const double theta = M_PI * y / h, phi = 2 * M_PI * (static_cast<double>(x) / w - 0.5);
      const Vec3 d = table[y * w + x];
      EXPECT_NEAR(d.x, std::cos(phi) * std::sin(theta), 1e-6);
      EXPECT_NEAR(d.y, std::cos(theta), 1e-6);
      EXPECT_NEAR(d.z, std::sin(phi) * std::sin(theta), 1e-6);
    }
}

TEST(DirTable, BuiltOnceOnFirstUse) {
  std::vector<float> map(3 * 2 * 3, 1.0f);
  LatLongImage image(map.data(), 3, 2);
  EXPECT_FALSE(image.dirTable);
  const Vec3* first = image.directions();
  EXPECT_EQ(image.directions(), first);
  EXPECT_FALSE(buildDirTable(-1, 4));
}

}  // namespace
}  // namespace glowsift

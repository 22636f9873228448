/*
 * Holds prefilterSpecular to a slow reference, comparing most results by their bits. For each
 * texel the reference builds the normal from the running u and v, draws 1024 GGX half vectors
 * around it, reflects the normal about each and averages the map lookups by their cosine weight.
 * The order and grouping of its float operations are therefore part of the test: a rearranged sum
 * may round differently. Further tests cover constant and non-finite maps, roughness zero,
 * cancellation and the sample points themselves.
 */
#include "filters/prefilter_specular.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "recording_reporter.h"
#include "sources/lat_long_image.h"
#include "test_maps.h"

namespace glowsift {
namespace {

using testing::randomMap;
using testing::RecordingReporter;
using testing::sameBits;
using testing::spanOf;

// The prefilter written out the plain way: Hammersley points, half vector and
// tangent frame afresh for every sample, u and v advanced along the walk.
namespace reference {

// Set by prefilter() to the fourth power of the roughness before integrate() runs;
// importanceSampleGgx() reads it from here.
float alpha2;

Vec3 importanceSampleGgx(float xi1, float xi2, Vec3 n) {
  const float phi = xi1 * TWO_PI;
  // xi2 = 0 gives cosTheta = 1, the normal itself; alpha2 = 0 gives 1 for every xi2. The largest
  // xi2 is 1023/1024, so the quotient never becomes 0 / 0.
  const float cosTheta = std::sqrt((1.0f - xi2) / ((alpha2 - 1.0f) * xi2 + 1.0f));
  const float sinTheta = std::sqrt(1.0f - cosTheta * cosTheta);
  const Vec3 h{sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
  // The cross product with Z would vanish for a normal along Z. Below the switch its length is at
  // least about sqrt(1 - 0.9999^2) = 0.014.
  const Vec3 up = std::fabs(n.z) < 0.9999f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  Vec3 t{up.y * n.z - up.z * n.y, up.z * n.x - up.x * n.z, up.x * n.y - up.y * n.x};
  const float len = std::sqrt((t.x * t.x + t.y * t.y) + t.z * t.z);
  t = len < 1e-6f ? Vec3{0, 0, 0} : Vec3{t.x / len, t.y / len, t.z / len};
  const Vec3 b{n.y * t.z - n.z * t.y, n.z * t.x - n.x * t.z, n.x * t.y - n.y * t.x};
  return {(t.x * h.x + b.x * h.y) + n.x * h.z, (t.y * h.x + b.y * h.y) + n.y * h.z,
          (t.z * h.x + b.z * h.y) + n.z * h.z};
}

Rgb integrate(Vec3 n, const LatLongImage& image) {
  Rgb sum{0, 0, 0};
  float wsum = 0;
  for (uint32_t i = 0; i < 1024; ++i) {
    uint32_t r = 0;
    // Mirrors the 32 bits of i: 1 becomes 0x80000000, which is 0.5 after the division, and 3
    // becomes 0.75.
    for (int bit = 0; bit < 32; ++bit) r |= ((i >> bit) & 1u) << (31 - bit);
    const Vec3 h = importanceSampleGgx(static_cast<float>(i) / 1024.0f, static_cast<float>(r) / 4294967296.0f, n);
    const float d = ((n.x * h.x + n.y * h.y) + n.z * h.z) * 2.0f;
    const Vec3 l{h.x * d - n.x, h.y * d - n.y, h.z * d - n.z};
    float w = (n.x * l.x + n.y * l.y) + n.z * l.z;
    // Directions below the horizon get weight 0 but are still looked up and added: 0 times an
    // infinite texel is NaN, which must reach the sum.
    if (w < 0) w = 0;
    const Rgb s = image.sampleDirection(l.x, l.y, l.z);
    wsum += w;
    sum = {sum.r + s.r * w, sum.g + s.g * w, sum.b + s.b * w};
  }
  // For a unit normal wsum is not 0: sample 0 reflects to the normal itself, with a weight near 1.
  return {sum.r / wsum, sum.g / wsum, sum.b / wsum};
}

std::vector<float> prefilter(const std::vector<float>& in, int w, int h, float roughness) {
  alpha2 = (roughness * roughness) * (roughness * roughness);
  const LatLongImage image(in.data(), w, h);
  std::vector<float> out(in.size());
  const float rowStep = 1.0f / h, colStep = 1.0f / w;
  // v and u grow by repeated addition, so their rounding errors build up; y / h could give other
  // bits when the step is not exact, as 1/5 is not.
  float v = 0;
  for (int y = 0; y < h; ++y) {
    const float theta = v * PI, s = std::sin(theta), c = std::cos(theta);
    float u = 0;
    for (int x = 0; x < w; ++x) {
      const float phi = ((u - 0.5f) * 2.0f) * PI;
      const Rgb t = integrate({std::cos(phi) * s, c, std::sin(phi) * s}, image);
      out[(y * w + x) * 3] = t.r, out[(y * w + x) * 3 + 1] = t.g, out[(y * w + x) * 3 + 2] = t.b;
      u += colStep;
    }
    v += rowStep;
  }
  return out;
}

}  // namespace reference

std::vector<float> prefiltered(std::vector<float> in, int w, int h, float roughness) {
  std::vector<float> out(in.size(), -1.0f);
  RecordingReporter reporter;
  EXPECT_TRUE(prefilterSpecular(spanOf(in), w, h, roughness, spanOf(out), reporter).ok());
  return out;
}

TEST(PrefilterSpecular, MatchesThePlainComputationBitForBit) {
  struct Case {
    int w, h;
    float roughness;
  };
  for (const Case c : {Case{8, 4, 0.5f}, Case{7, 5, 0.9f}, Case{12, 6, 0.1f}, Case{3, 1, 1.0f}, Case{1, 3, 0.3f}}) {
    auto in = randomMap(c.w, c.h, 17 + c.w);
    const auto want = reference::prefilter(in, c.w, c.h, c.roughness);
    const auto got = prefiltered(in, c.w, c.h, c.roughness);
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_TRUE(sameBits(got[i], want[i]))
          << c.w << "x" << c.h << " float " << i << ": " << got[i] << " vs " << want[i];
  }
}

TEST(PrefilterSpecular, EveryRoughnessMatchesThePlainLoopBitForBit) {
  // Smooth roughness reuses repeated lookups; no output bit may move.
  const int w = 24, h = 12;
  const auto in = randomMap(w, h, 41);
  for (int k = 0; k <= 20; ++k) {
    const float roughness = static_cast<float>(k) / 20.0f;
    const auto want = reference::prefilter(in, w, h, roughness);
    const auto got = prefiltered(in, w, h, roughness);
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_TRUE(sameBits(got[i], want[i])) << "roughness " << roughness << " float " << i;
  }
  // At roughness 0 every half vector is the normal, so the samples repeat; at 0.5 no repeats may
  // be reported.
  EXPECT_TRUE(hasRepeats(buildGgxSamples(0.0f)));
  EXPECT_FALSE(hasRepeats(buildGgxSamples(0.5f)));
}

TEST(PrefilterSpecular, ConstantMapStaysConstant) {
  // Reflections a rounding step longer than unit once gave NaN texels here.
  const int w = 256, h = 128;
  // Every lookup gives 1, so the weighted sum equals the sum of the weights whatever the
  // roughness. A NaN fails the comparison too.
  const std::vector<float> in(static_cast<size_t>(w) * h * 3, 1.0f);
  for (float roughness : {0.2f, 0.4f, 0.6f, 0.75f, 0.8f}) {
    const auto got = prefiltered(in, w, h, roughness);
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], 1.0f, 1e-5f) << "roughness " << roughness << " texel " << i / 3 % w << "," << i / 3 / w;
  }
}

TEST(PrefilterSpecular, NonFiniteAndHugeTexelsMatchThePlainComputation) {
  // These maps take every sample, zero weights included.
  for (float bad : {std::numeric_limits<float>::infinity(), std::nanf(""), 3e38f}) {
    auto in = randomMap(9, 5, 23);
    in[(2 * 9 + 4) * 3 + 1] = bad;
    in[(4 * 9 + 8) * 3] = -bad;
    // Roughness 1 spreads the samples widest, so many fall below the horizon. 3e38 is finite, but
    // adding two such samples with weights near 1 overflows.
    const auto want = reference::prefilter(in, 9, 5, 1.0f);
    const auto got = prefiltered(in, 9, 5, 1.0f);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(sameBits(got[i], want[i])) << bad << " float " << i;
  }
  // The limit is 2^125 in magnitude and exclusive: one float step below it passes, the power
  // itself does not.
  EXPECT_TRUE(lookupsStayFinite(std::vector<float>{1.0f, -0x1.fffffep124f}.data(), 2));
  EXPECT_FALSE(lookupsStayFinite(std::vector<float>{1.0f, 0x1p125f}.data(), 2));
}

TEST(PrefilterSpecular, RoughnessZeroIsTheLookupAtTheTexelDirection) {
  const int w = 16, h = 8;
  const auto in = randomMap(w, h, 3);
  const auto got = prefiltered(in, w, h, 0.0f);
  const LatLongImage image(in.data(), w, h);
  // The texel directions in float, so the seam column falls on the same side.
  // Row 0 is the pole, where the signs of zeros pick the azimuth: left out.
  const auto directions = buildDirTable(w, h);
  for (int y = 1; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Vec3 d = directions[y * w + x];
      const Rgb want = image.sampleDirection(d.x, d.y, d.z);
      EXPECT_NEAR(got[(y * w + x) * 3], want.r, 1e-3) << x << "," << y;
      EXPECT_NEAR(got[(y * w + x) * 3 + 2], want.b, 1e-3) << x << "," << y;
    }
}

TEST(PrefilterSpecular, StopsBetweenRowsWhenAsked) {
  std::vector<float> in = randomMap(16, 8, 5), out(in.size(), -1.0f);
  RecordingReporter reporter;
  // stopRequested() turns true once the count raised by rowStarted() exceeds this value; the
  // default of -1 never stops.
  reporter.stopAfterRows = 0;  // asked as soon as row 0 has started
  const Status status = prefilterSpecular(spanOf(in), 16, 8, 0.5f, spanOf(out), reporter);
  EXPECT_EQ(status.outcome, Outcome::CANCELLED);
  EXPECT_TRUE(reporter.messages.empty());   // no "complete!"
  for (float v : out) ASSERT_EQ(v, -1.0f);  // no range ran
}

TEST(PrefilterSpecular, FirstHammersleyPointGivesTheNormal) {
  EXPECT_EQ(hammersleyX(0), 0.0f);
  EXPECT_EQ(hammersleyY(0), 0.0f);
  EXPECT_EQ(hammersleyY(1), 0.5f);
  EXPECT_EQ(hammersleyY(3), 0.75f);
  EXPECT_EQ(hammersleyX(512), 0.5f);
  const Vec3 n{0.6f, 0.0f, 0.8f};
  // Sample 0 has xi2 = 0, so whatever the roughness its half vector in the frame is (0, 0, 1),
  // which maps to n.
  const Vec3 h = importanceSampleGgx(buildGgxSamples(0.7f)[0], tangentFrame(n), n);
  EXPECT_NEAR(h.x, n.x, 1e-6);
  EXPECT_NEAR(h.z, n.z, 1e-6);
}

}  // namespace
}  // namespace glowsift

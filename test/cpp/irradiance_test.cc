/*
 * Checks the diffuse irradiance filter bit for bit, without tolerances. A direct double loop over
 * all texel pairs gives the expected map, and a wrapper runs prefilterDiffuse on a copy of the
 * same input. Both results meet in a comparison of float bits, so the reference must keep the
 * filter's order of operations and its roundings as well as its formula. A last test sets the
 * vector sum against the scalar one, with directions and row weights shared so that only the
 * summing can differ.
 */
#include "filters/irradiance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "recording_reporter.h"
#include "test_maps.h"

namespace glowsift {
namespace {

using testing::randomMap;
using testing::RecordingReporter;
using testing::sameBits;
using testing::spanOf;

// The irradiance sum written out the plain way: the row sine afresh for every
// input row of every output texel.
std::vector<float> referenceIrradiance(const std::vector<float>& in, int w, int h, float scale) {
  const auto dirs = buildDirTable(w, h);
  std::vector<float> out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Vec3 n = dirs[y * w + x];
      double s[3] = {0, 0, 0};
      float wsum = 0;
      for (int i = 0; i < h; ++i) {
        // The angle is taken at the row's start, not its centre: for h = 4 the weights are 0,
        // about 0.707, 1 and about 0.707. It is rounded to float before the sine, which affects
        // the last bits.
        const float theta = (static_cast<float>(i) * 3.1415927f) / static_cast<float>(h);
        const double wi = std::fabs(std::sin(static_cast<double>(theta)));
        for (int j = 0; j < w; ++j) {
          const Vec3 d = dirs[i * w + j];
          // Float addition is not associative, so y and x are added first and z last; another
          // grouping can change the result's bits.
          const float c = (n.y * d.y + n.x * d.x) + n.z * d.z;
          if (static_cast<double>(c) > 0) {
            // Rows of weight 0 are summed too, since skipping them would lose a NaN they hold.
            for (int k = 0; k < 3; ++k) s[k] += (static_cast<double>(in[(i * w + j) * 3 + k]) * c) * wi;
            // The weight sum drops back to float after each addition, while the colour sums stay
            // in double.
            wsum = static_cast<float>(static_cast<double>(wsum) + wi);
          }
        }
      }
      // Together the two divisions give 2 * s / wsum. The mean cosine over a hemisphere is 1/2, so
      // a constant map of L comes out near L * scale.
      const float big = static_cast<float>(static_cast<double>(wsum) / 6.2831854820251465);
      for (int k = 0; k < 3; ++k)
        out[(y * w + x) * 3 + k] = static_cast<float>(s[k] / static_cast<double>(big) / 3.1415927410125732) * scale;
    }
  return out;
}

// Takes the map by value, so the caller's copy still holds the original texels for the reference.
std::vector<float> irradiance(std::vector<float> in, int w, int h, float scale, RecordingReporter* seen = nullptr) {
  std::vector<float> out(in.size(), -1.0f);
  RecordingReporter own;
  RecordingReporter& reporter = seen ? *seen : own;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_TRUE(prefilterDiffuse(spanOf(in), w, h, spanOf(out), scale, reporter).ok());
  return out;
}

void expectSameBits(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(sameBits(got[i], want[i])) << "float " << i;
}

TEST(Irradiance, MatchesThePlainSumBitForBit) {
  struct Case {
    int w, h;
    float scale;
  };
  for (const Case c : {Case{8, 4, 1.0f}, Case{7, 5, 0.5f}, Case{12, 6, 2.0f}, Case{3, 2, 1.0f}, Case{1, 9, 1.0f}}) {
    const auto in = randomMap(c.w, c.h, 31 + c.h, -1.0f, 5.0f);
    expectSameBits(irradiance(in, c.w, c.h, c.scale), referenceIrradiance(in, c.w, c.h, c.scale));
  }
}

TEST(Irradiance, NonFiniteTexelsFlowThroughLikeThePlainSum) {
  auto in = randomMap(10, 6, 77);
  in[(2 * 10 + 3) * 3] = std::numeric_limits<float>::quiet_NaN();
  // Row 4, column 8, green; the NaN above is in row 2's red and the next line's infinity in row
  // 1's blue.
  in[(4 * 10 + 8) * 3 + 1] = std::numeric_limits<float>::infinity();
  in[(1 * 10 + 1) * 3 + 2] = -std::numeric_limits<float>::infinity();
  in[5] = std::numeric_limits<float>::quiet_NaN();  // row 0: weight 0, but NaN * 0 is NaN
  expectSameBits(irradiance(in, 10, 6, 1.0f), referenceIrradiance(in, 10, 6, 1.0f));
}

TEST(Irradiance, ReportsTheLargestValueOfEachChannel) {
  std::vector<float> in(8 * 4 * 3);
  // Green is negative throughout, yet its expected maximum below is 0: the maxima don't go under
  // zero.
  for (size_t i = 0; i < in.size(); i += 3) in[i] = 1.0f, in[i + 1] = -1.0f, in[i + 2] = 0.0f;
  RecordingReporter seen;
  const auto out = irradiance(in, 8, 4, 1.0f, &seen);
  float maxR = 0;
  for (size_t i = 0; i < out.size(); i += 3)
    if (out[i] > maxR) maxR = out[i];
  ASSERT_EQ(seen.messages.size(), 1u);
  EXPECT_EQ(seen.messages[0].id, MessageId::COMPLETE_MAXIMA);
  EXPECT_EQ(seen.messages[0].values, (std::array<double, 3>{maxR, 0.0, 0.0}));
  EXPECT_EQ(seen.rowsStarted, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(seen.rowCount, 4);
}

}  // namespace
}  // namespace glowsift

namespace glowsift {
namespace {

// Every lane of the vector sum against the scalar sum of the same texel, on
// maps with NaN, infinite and negative texels; row 0 (and every row of a
// one-row map) carries weight 0.
TEST(IrradianceLanes, AgreeWithTheScalarSumBitForBit) {
  if (!avx2Supported()) GTEST_SKIP() << "no AVX2 here";
  for (auto [w, h] : {std::pair{40, 6}, std::pair{7, 3}, std::pair{33, 1}, std::pair{1, 12}}) {
    auto in = testing::randomMap(w, h, 5 * w + h, -3.0f, 3.0f);
    in[0] = std::numeric_limits<float>::quiet_NaN();
    // For 40 x 6 this is texel 120, the start of row 3.
    in[(w * h / 2) * 3 + 1] = std::numeric_limits<float>::infinity();
    in[(w * h - 1) * 3 + 2] = -std::numeric_limits<float>::infinity();
    LatLongImage image(in.data(), w, h);
    const Vec3* directions = image.directions();
    std::vector<double> weights(h);
    rowWeights(h, weights.data());
    // Batches run over the texels in row order and may cross a row's end; the last one is cut to
    // what remains.
    for (int64_t first = 0; first < int64_t{w} * h; first += IRRADIANCE_LANES) {
      const int count = static_cast<int>(std::min<int64_t>(IRRADIANCE_LANES, int64_t{w} * h - first));
      std::vector<Rgb> lanes(count);
      irradianceLanes(image, directions, weights.data(), first, count, 0.5f, lanes.data());
      for (int k = 0; k < count; ++k) {
        const int64_t t = first + k;
        const Rgb scalar = irradianceAt(image, directions, weights.data(), static_cast<int32_t>(t % w),
                                        static_cast<int32_t>(t / w), 0.5f);
        ASSERT_TRUE(testing::sameBits(lanes[k], scalar)) << w << "x" << h << " texel " << t;
      }
    }
  }
}

}  // namespace
}  // namespace glowsift

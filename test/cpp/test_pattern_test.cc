/*
 * Checks the test pattern's colours by direction and how renderSource queries a source. A
 * recording source returns its own arguments as the texel, so the rendered map shows what each
 * texel was asked for. Its counters show which of the two queries was used.
 */
#include "sources/test_pattern.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "sources/render_source.h"
#include "test_maps.h"

namespace glowsift {
namespace {

using testing::sameBits;

TEST(TestPattern, ByDirectionGivesTheHeightInRed) {
  const TestPattern pattern;
  EXPECT_TRUE(pattern.byAngles());
  EXPECT_TRUE(sameBits(pattern.sampleDirection(0, 1, 0), Rgb{1, 0, 0}));
  // Red ignores the sign of y: straight down gives 1, as straight up does.
  EXPECT_TRUE(sameBits(pattern.sampleDirection(0, -1, 0), Rgb{1, 0, 0}));
  EXPECT_TRUE(sameBits(pattern.sampleDirection(0.6f, 0, 0.8f), Rgb{0, 0, 0}));
}

// Counts how it was asked (from any thread); answers with what it was given.
class RecordingSource final : public RadianceSource {
 public:
  explicit RecordingSource(bool angles) : angles_(angles) {}
  Rgb sampleAngles(float theta, float phi) const override {
    ++byAngleCalls;
    return {theta, phi, 0};
  }
  Rgb sampleDirection(float x, float y, float z) const override {
    ++byDirectionCalls;
    return {x, y, z};
  }
  bool byAngles() const override { return angles_; }
  // Mutable because the sampling methods are const, atomic because several threads may call them
  // at once.
  mutable std::atomic<int> byAngleCalls = 0, byDirectionCalls = 0;

 private:
  bool angles_;
};

TEST(RenderSource, QueriesEachSourceOneWayWithTheSameAngles) {
  const int w = 7, h = 5;
  RecordingSource angles(true), directions(false);
  std::vector<Rgb> byAngles(w * h), byDirection(w * h);
  renderSource(byAngles.data(), w, h, angles);
  renderSource(byDirection.data(), w, h, directions);
  EXPECT_EQ(angles.byAngleCalls, w * h);
  EXPECT_EQ(angles.byDirectionCalls, 0);
  EXPECT_EQ(directions.byDirectionCalls, w * h);
  EXPECT_EQ(directions.byAngleCalls, 0);
  for (int i = 0; i < w * h; ++i) {
    const float theta = byAngles[i].r, phi = byAngles[i].g;
    const Rgb d = byDirection[i];
    // The angles recorded in one map must rebuild the direction recorded in the other. Theta is
    // measured from +y, so theta 0 gives (0, 1, 0).
    EXPECT_TRUE(sameBits(d, Rgb{std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta)}))
        << i;
  }
}

TEST(RenderSource, EmptySizesWriteNothing) {
  RecordingSource source(true);
  std::vector<Rgb> map(4, Rgb{5, 5, 5});
  renderSource(map.data(), 0, 4, source);
  renderSource(map.data(), 4, -1, source);
  EXPECT_EQ(source.byAngleCalls, 0);
  for (const Rgb& t : map) EXPECT_TRUE(sameBits(t, Rgb{5, 5, 5}));
}

}  // namespace
}  // namespace glowsift

/*
 * Follows a map through spherical harmonics: ShGrid and computeSH9 project it to nine coefficients
 * per colour channel, shToMatrices packs those into one 4 x 4 matrix per channel, and
 * reconstructFromMatrices evaluates the matrices back into a map. calcSH9 covers the whole chain
 * and overwrites its input. Coefficients are stored at 3 * k + channel, matrix entries at 16 *
 * channel + 4 * row + column. The projection is checked bit for bit against a plain one, the
 * matrices against the expansion they stand for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recording_reporter.h"
#include "sh/calc_sh9.h"
#include "sh/sh_basis.h"
#include "sh/sh_matrices.h"
#include "sh/sh_project.h"
#include "test_maps.h"

namespace glowsift {
namespace {

using testing::randomMap;
using testing::RecordingReporter;
using testing::sameBits;

// The float nearest to pi, written out in double, as in the plain projection below; pi itself
// differs from it in the eighth digit.
constexpr double FOUR_PI = 4.0 * 3.1415927410125732;

std::vector<float> coefficientsOf(std::vector<float> map, int w, int h) {
  std::vector<float> sh(27);
  ShGrid grid;
  EXPECT_TRUE(buildShGrid(w, grid));
  computeSH9(LatLongImage(map.data(), w, h), grid, sh.data());
  return sh;
}

// The projection written out the plain way: one pass per basis function,
// the basis evaluated afresh from the angles at every texel.
std::vector<float> plainCoefficients(const std::vector<float>& map, int w, int h) {
  std::vector<float> sh(27);
  RecordingReporter reporter;
  for (int b = 0; b < 9; ++b) {
    double sum[3] = {0, 0, 0}, weight = 0;
    for (int i = 0; i < h; ++i) {
      // theta is rounded in float before it is widened, while phi below stays in double; using one
      // precision for both could change the bits.
      const double theta = (static_cast<float>(i) * 3.1415927f) / static_cast<float>(h);
      const double s = std::sin(theta);
      for (int k = 0; k < w; ++k) {
        weight += s;
        // Runs from +pi at column 0 down towards -pi: the SH azimuth is the map's azimuth negated.
        const double phi = ((static_cast<double>(k) / w) - 0.5) * -2.0 * 3.1415927410125732;
        const double t = shBasis(SH_ORDER[b].l, SH_ORDER[b].m, theta, phi, reporter) * s;
        for (int c = 0; c < 3; ++c) sum[c] += static_cast<double>(map[(i * w + k) * 3 + c]) * t;
      }
    }
    // Each texel weighs sin(theta), so dividing by the weight sum scales the total to the 4 pi of
    // the sphere.
    for (int c = 0; c < 3; ++c) sh[3 * b + c] = static_cast<float>(((sum[c] * 4.0) * 3.1415927410125732) / weight);
  }
  return sh;
}

TEST(ShProjection, OnePassMatchesNinePlainPassesBitForBit) {
  for (auto [w, h] : {std::pair{8, 4}, std::pair{13, 7}, std::pair{64, 32}, std::pair{1, 5}}) {
    const auto map = randomMap(w, h, 3 * w + h, -2.0f, 6.0f);
    const auto fused = coefficientsOf(map, w, h), plain = plainCoefficients(map, w, h);
    for (int i = 0; i < 27; ++i) EXPECT_TRUE(sameBits(fused[i], plain[i])) << w << "x" << h << " float " << i;
  }
}

// Map lit (1.0 in every channel) where `lit(x, y)` holds, 0 elsewhere.
template <class Lit>
std::vector<float> litMap(int w, int h, Lit lit) {
  std::vector<float> map(w * h * 3, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (lit(x, y)) map[(y * w + x) * 3] = map[(y * w + x) * 3 + 1] = map[(y * w + x) * 3 + 2] = 1.0f;
  return map;
}

// Coefficient k, red channel.
float red(const std::vector<float>& sh, int k) { return sh[3 * k]; }

TEST(ShProjection, ConstantMapOfFourByTwo) {
  const auto sh = coefficientsOf(std::vector<float>(4 * 2 * 3, 1.0f), 4, 2);
  for (int c = 0; c < 3; ++c) {
    // Row 0 of the two has sin(0) = 0, so only the equator counts. There z' = 0, and 3 z'^2 - 1 =
    // -1 gives coefficient 6 its minus sign.
    EXPECT_FLOAT_EQ(sh[c], static_cast<float>(FOUR_PI * SH_C0));
    EXPECT_FLOAT_EQ(sh[3 * 6 + c], static_cast<float>(-FOUR_PI * SH_C20));
    for (int k : {1, 2, 3, 4, 5, 7, 8}) EXPECT_NEAR(sh[3 * k + c], 0.0f, 1e-6) << k;
  }
}

TEST(ShProjection, ConstantMapRowsAtTheirTopEdges) {
  const auto sh = coefficientsOf(std::vector<float>(64 * 32 * 3, 1.0f), 64, 32);
  EXPECT_FLOAT_EQ(red(sh, 0), static_cast<float>(FOUR_PI * SH_C0));
  // The integral of 3 z'^2 - 1 over the sphere is 0; sampling it at 32 rows leaves a small
  // negative rest, about -0.006, hence bounds and not a value.
  EXPECT_LT(red(sh, 6), 0.0f);
  EXPECT_GT(red(sh, 6), -0.1f);
}

TEST(ShProjection, FrameAndSigns) {
  // Column 2 of 8: azimuth -pi/2, the -Z side, which is +y' in the SH frame.
  const auto minusZ = coefficientsOf(litMap(8, 4, [](int x, int) { return x == 2; }), 8, 4);
  // Coefficient 3 goes with y', 1 with x', 2 with z' and 8 with x'^2 - y'^2, so light at +y'
  // raises 3 and lowers 8.
  EXPECT_GT(red(minusZ, 3), 0.0f);
  EXPECT_LT(red(minusZ, 8), 0.0f);
  EXPECT_NEAR(red(minusZ, 1), 0.0f, 1e-6);
  EXPECT_NEAR(red(minusZ, 2), 0.0f, 1e-6);
  // Column 0: azimuth -pi, the -X side.
  const auto minusX = coefficientsOf(litMap(8, 4, [](int x, int) { return x == 0; }), 8, 4);
  EXPECT_LT(red(minusX, 1), 0.0f);
  EXPECT_GT(red(minusX, 8), 0.0f);
  EXPECT_NEAR(red(minusX, 3), 0.0f, 1e-6);
  EXPECT_NEAR(red(minusX, 2), 0.0f, 1e-6);
  EXPECT_NEAR(-red(minusX, 1), red(minusZ, 3), 1e-6);
  EXPECT_NEAR(red(minusX, 8), -red(minusZ, 8), 1e-6);
  // Row 1: theta = pi/4, towards +Y.
  const auto up = coefficientsOf(litMap(8, 4, [](int, int y) { return y == 1; }), 8, 4);
  for (int k : {0, 2, 6}) EXPECT_GT(red(up, k), 0.0f) << k;
  for (int k : {1, 3, 4, 5, 7, 8}) EXPECT_NEAR(red(up, k), 0.0f, 1e-6) << k;
}

TEST(ShProjection, MapsWithoutWeightGiveNaN) {
  // A single row has only sin(0) = 0, and the other sizes have no texels to visit, so the result
  // is 0 / 0. The size -3 x -2 must not pass for 6 texels: their 18 floats would exceed the 15
  // given.
  for (auto [w, h] : {std::pair{5, 1}, std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, -2}}) {
    const auto sh = coefficientsOf(std::vector<float>(15, 1.0f), w, h);
    for (float v : sh) EXPECT_TRUE(std::isnan(v)) << w << "x" << h;
  }
}

TEST(ShProjection, RowZeroCarriesNoWeight) {
  auto map = randomMap(8, 4, 12);
  const auto before = coefficientsOf(map, 8, 4);
  for (int i = 0; i < 8 * 3; ++i) map[i] = 1000.0f + i;
  const auto after = coefficientsOf(map, 8, 4);
  for (int k = 0; k < 27; ++k) EXPECT_TRUE(sameBits(before[k], after[k])) << k;
}

TEST(ShBasis, PairsOutsideTheNineReportTheirLineAndGiveZero) {
  RecordingReporter quiet;
  EXPECT_EQ(shBasis(0, 7, 0.3, 1.2, quiet), SH_C0);
  EXPECT_TRUE(quiet.messages.empty());
  struct Case {
    int l, m;
    const char* line;
  };
  for (const Case c :
       {Case{3, 0, "error1\n"}, Case{-1, 0, "error1\n"}, Case{1, 2, "error!\n"}, Case{2, -3, "lv 2 m error\n"}}) {
    RecordingReporter reporter;
    EXPECT_EQ(shBasis(c.l, c.m, 0.3, 1.2, reporter), 0.0);
    EXPECT_EQ(reporter.text(), c.line);
  }
}

// The SH expansion evaluated straight from the textbook basis in (x', y', z').
double expansion(const float* sh, int channel, double x, double y, double z) {
  const double basis[9] = {SH_C0,
                           SH_C1 * x,
                           SH_C1 * z,
                           SH_C1 * y,
                           SH_C2 * x * y,
                           SH_C2 * y * z,
                           SH_C20 * (3 * z * z - 1),
                           SH_C2 * x * z,
                           SH_C22 * (x * x - y * y)};
  double sum = 0;
  for (int k = 0; k < 9; ++k) sum += sh[3 * k + channel] * basis[k];
  return sum;
}

TEST(ShMatrices, QuadraticFormEqualsTheExpansion) {
  const auto sh = randomMap(9, 1, 44, -2.0f, 2.0f);
  float m[SH_MATRIX_FLOATS];
  shToMatrices(sh.data(), m);
  // Each mixed product is stored once, below the diagonal, with its whole factor instead of two
  // halves; the entries above stay 0.
  for (int c = 0; c < 3; ++c)
    for (int above : {1, 2, 3, 6, 7, 11}) EXPECT_EQ(m[16 * c + above], 0.0f);
  uint32_t seed = 99;
  for (int trial = 0; trial < 50; ++trial) {
    const auto r = randomMap(1, 1, seed += 7919, -1.0f, 1.0f);
    const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // The fourth component of 1 lets the last row carry the linear terms and the constant.
    const double n[4] = {r[0] / len, r[1] / len, r[2] / len, 1.0};
    for (int c = 0; c < 3; ++c) {
      double form = 0;
      for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) form += n[row] * m[16 * c + 4 * row + col] * n[col];
      EXPECT_NEAR(form, expansion(sh.data(), c, n[0], n[1], n[2]), 1e-5);
    }
  }
}

TEST(ShMatrices, ConstantMapOfFourByTwo) {
  std::vector<float> map(4 * 2 * 3, 1.0f);
  std::vector<float> sh(27), m(SH_MATRIX_FLOATS);
  RecordingReporter reporter;
  ASSERT_TRUE(calcSH9({map.data(), 96}, 4, 2, {sh.data(), 108}, {m.data(), 192}, reporter).ok());
  EXPECT_TRUE(reporter.messages.empty());
  for (int c = 0; c < 3; ++c) {
    // Coefficient 0 contributes 4 pi SH_C0^2 = 1, coefficient 6 contributes -1.25 (3 z'^2 - 1). As
    // x'^2 + y'^2 + z'^2 = 1, its +1.25 moves onto the diagonal, leaving 1.25, 1.25 and 1.25 -
    // 3.75 = -2.5.
    EXPECT_FLOAT_EQ(m[16 * c + 0], 1.25f);
    EXPECT_FLOAT_EQ(m[16 * c + 5], 1.25f);
    EXPECT_FLOAT_EQ(m[16 * c + 10], -2.5f);
    EXPECT_FLOAT_EQ(m[16 * c + 15], 1.0f);
    for (int e : {4, 8, 9, 12, 13, 14}) EXPECT_NEAR(m[16 * c + e], 0.0f, 1e-6) << e;
  }
  // The map now holds the reconstruction. Row 0 looks along z' = 1: -2.5 + 1 = -1.5, clamped to 0.
  // Row 1 has z' = 0: 1.25 + 1 = 2.25.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(map[i], 0.0f);
  for (int i = 12; i < 24; ++i) EXPECT_FLOAT_EQ(map[i], 2.25f);
}

TEST(ShReconstruction, ClampsEachChannelByItself) {
  // Red: -1 everywhere; green +2; blue a NaN constant term.
  float m[SH_MATRIX_FLOATS] = {};
  // Only the last entry of each matrix is set, so the form is that constant in every direction; a
  // NaN must pass the clamp instead of becoming 0.
  m[15] = -1.0f;
  m[16 + 15] = 2.0f;
  m[32 + 15] = std::nanf("");
  std::vector<Rgb> map(6);
  ShGrid grid;
  ASSERT_TRUE(buildShGrid(3, grid));
  reconstructFromMatrices(map.data(), 3, 2, grid, m);
  for (const Rgb& t : map) {
    EXPECT_EQ(t.r, 0.0f);
    EXPECT_EQ(t.g, 2.0f);
    EXPECT_TRUE(std::isnan(t.b));
  }
}

}  // namespace
}  // namespace glowsift

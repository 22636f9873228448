// Properties every export keeps for random valid maps of random sizes: input
// and output in one buffer give the result of two, and a buffer one byte too
// short is refused with its line and changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filters/cube_face.h"
#include "filters/irradiance.h"
#include "filters/prefilter_specular.h"
#include "filters/reduce_level.h"
#include "recording_reporter.h"
#include "sh/calc_sh9.h"
#include "sources/test_pattern.h"
#include "test_maps.h"

namespace glowsift {
namespace {

using testing::randomMap;
using testing::RecordingReporter;

struct Size {
  int w, h;
};

// Small random sizes, the same every run.
std::vector<Size> randomSizes(int count, int maxSide, uint32_t seed, bool even) {
  std::vector<Size> sizes;
  for (int k = 0; k < count; ++k) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence does not depend on the
    // platform.
    seed = seed * 1664525u + 1013904223u;
    // Each side is 1 plus a remainder, so 1 to maxSide and never 0. The shifts skip the lowest
    // bits, which repeat with short periods in such a generator.
    int w = 1 + static_cast<int>((seed >> 8) % maxSide), h = 1 + static_cast<int>((seed >> 20) % maxSide);
    // An odd side grows by one, 7 to 8, so an odd maxSide could be exceeded by one.
    if (even) w += w % 2, h += h % 2;
    sizes.push_back({w, h});
  }
  return sizes;
}

// The length is given apart from the vector so that a span can claim less than the buffer holds,
// as the calcSH9 cases do with 107 of 192 bytes.
BufferSpan span(std::vector<uint8_t>& bytes, size_t length) { return {bytes.data(), static_cast<int32_t>(length)}; }

std::vector<uint8_t> bytesOf(const std::vector<float>& floats, size_t length) {
  // A buffer longer than the map keeps 0xA5 in its tail; a shorter one cuts off the last float.
  std::vector<uint8_t> bytes(length, 0xA5);
  std::memcpy(bytes.data(), floats.data(), std::min(length, floats.size() * 4));
  return bytes;
}

using Call = std::function<Status(Reporter&)>;

// What `call` reported, as the exports would print it.
std::string reportedBy(const Call& call) {
  // The returned status is dropped; callers compare the text alone.
  RecordingReporter reporter;
  call(reporter);
  return reporter.text();
}

using SameSizeFilter = std::function<Status(BufferSpan in, int w, int h, BufferSpan out, Reporter& reporter)>;

// Runs the filter once with separate buffers and once with input and output in the same one, then
// compares bytes. It fails for a filter that overwrites input texels it still has to read.
void expectOneBufferEqualsTwo(const SameSizeFilter& filter, const std::vector<Size>& sizes) {
  uint32_t seed = 1;
  for (const Size s : sizes) {
    // 12 bytes a texel: three floats.
    const size_t bytes = static_cast<size_t>(s.w) * s.h * 12;
    const auto map = randomMap(s.w, s.h, ++seed, -1.0f, 5.0f);
    // Three separate vectors, so the first run cannot touch what the second reads.
    auto in = bytesOf(map, bytes), out = std::vector<uint8_t>(bytes), shared = bytesOf(map, bytes);
    RecordingReporter reporter;
    EXPECT_TRUE(filter(span(in, bytes), s.w, s.h, span(out, bytes), reporter).ok());
    EXPECT_TRUE(filter(span(shared, bytes), s.w, s.h, span(shared, bytes), reporter).ok());
    EXPECT_EQ(shared, out) << s.w << "x" << s.h;
  }
}

TEST(OneBuffer, PrefilterEqualsTwoBuffers) {
  expectOneBufferEqualsTwo([](BufferSpan in, int w, int h, BufferSpan out,
                              Reporter& r) { return prefilterSpecular(in, w, h, 0.7f, out, r); },
                           randomSizes(4, 8, 3, false));
}

TEST(OneBuffer, PrefilterDiffEqualsTwoBuffers) {
  expectOneBufferEqualsTwo([](BufferSpan in, int w, int h, BufferSpan out,
                              Reporter& r) { return prefilterDiffuse(in, w, h, out, 1.25f, r); },
                           randomSizes(10, 24, 5, false));
}

// The output has half the width and half the height, a quarter of the bytes: 8 x 4 texels take 384
// bytes and reduce to 96. Even sides keep the halves whole.
TEST(OneBuffer, NextlevelInPlaceEqualsTwoBuffers) {
  uint32_t seed = 9;
  for (const Size s : randomSizes(20, 40, 7, true)) {
    const size_t bytes = static_cast<size_t>(s.w) * s.h * 12;
    const auto map = randomMap(s.w, s.h, ++seed);
    auto in = bytesOf(map, bytes), out = std::vector<uint8_t>(bytes / 4, 0), shared = bytesOf(map, bytes);
    RecordingReporter reporter;
    EXPECT_TRUE(reduceLevel(span(in, bytes), s.w, s.h, span(out, bytes / 4), reporter).ok());
    // The shared output span claims all the bytes, more than the result needs. Only its first
    // quarter is compared, since the two-buffer run has nothing to set against the rest.
    EXPECT_TRUE(reduceLevel(span(shared, bytes), s.w, s.h, span(shared, bytes), reporter).ok());
    EXPECT_EQ(std::vector<uint8_t>(shared.begin(), shared.begin() + bytes / 4), out) << s.w << "x" << s.h;
  }
}

TEST(OneBuffer, CubeFaceEqualsTwoBuffers) {
  // The map sits at the start of a buffer as long as the face's.
  uint32_t seed = 20;
  for (const Size s : randomSizes(8, 16, 11, false)) {
    // The face is 16 x 16 texels, 3072 bytes, and the random sides stop at 16, so even the largest
    // map fits.
    const size_t faceBytes = 12 * 16 * 16;
    const auto map = randomMap(s.w, s.h, ++seed);
    for (int dir = 0; dir < 6; ++dir) {
      // Built anew for each direction, since the shared buffer ends up holding a face instead of
      // the map.
      auto in = bytesOf(map, faceBytes), out = std::vector<uint8_t>(faceBytes), shared = bytesOf(map, faceBytes);
      RecordingReporter reporter;
      EXPECT_TRUE(cubeFaceFromMap(span(in, faceBytes), s.w, s.h, dir, span(out, faceBytes), reporter).ok());
      EXPECT_TRUE(cubeFaceFromMap(span(shared, faceBytes), s.w, s.h, dir, span(shared, faceBytes), reporter).ok());
      EXPECT_EQ(shared, out) << s.w << "x" << s.h << " dir " << dir;
    }
  }
}

TEST(OneBuffer, CalcSH9SharedBuffersGiveTheFixedOutcome) {
  uint32_t seed = 30;
  for (const Size s : randomSizes(10, 30, 13, false)) {
    const size_t bytes = static_cast<size_t>(s.w) * s.h * 12;
    const auto source = randomMap(s.w, s.h, ++seed);
    auto map = bytesOf(source, bytes);
    // 108 bytes hold nine coefficients of three 4-byte floats each.
    std::vector<uint8_t> coefficients(108), matrices(192);
    RecordingReporter reporter;
    // This run with three separate buffers is the reference. The call also rebuilds the map, so
    // the final bytes of `map` serve below as the expected ones.
    EXPECT_TRUE(calcSH9(span(map, bytes), s.w, s.h, span(coefficients, 108), span(matrices, 192), reporter).ok());
    // One buffer for both results: the matrices, stored last, are what remains.
    auto map2 = bytesOf(source, bytes);
    std::vector<uint8_t> both(192);
    calcSH9(span(map2, bytes), s.w, s.h, span(both, 192), span(both, 192), reporter);
    EXPECT_EQ(both, matrices);
    EXPECT_EQ(map2, map);
    // The map as all three: projected first, then wholly rebuilt, when it can hold the results.
    if (bytes >= 192) {
      // 192 bytes are 16 texels; a smaller map could not hold the matrices. Equal bytes at the end
      // mean that the rebuilt map replaced both results stored in it.
      auto all = bytesOf(source, bytes);
      calcSH9(span(all, bytes), s.w, s.h, span(all, bytes), span(all, bytes), reporter);
      EXPECT_EQ(all, map) << s.w << "x" << s.h;
    }
  }
}

// Every buffer one byte short: refused with the export's own line, and no byte changed.
TEST(ShortBuffers, RefuseWithTheirLineAndChangeNothing) {
  const int w = 8, h = 4;
  // 8 x 4 texels of 12 bytes give the 384 in the expected lines, and a quarter of it the 96; the
  // 768 further down is an 8 x 8 face.
  const size_t bytes = w * h * 12;
  const auto map = randomMap(w, h, 77);
  struct Case {
    const char* what;
    std::function<Status(std::vector<uint8_t>&, std::vector<uint8_t>&, Reporter&)> call;
    size_t first, second;
    std::string line;
  };
  // The two numbers of a case are the sizes its vectors really get. The spans claim the same,
  // except where calcSH9 takes its coefficients from the 192-byte buffer.
  const std::vector<Case> cases = {
      {"prefilter output",
       [&](auto& a, auto& b, Reporter& r) {
         return prefilterSpecular(span(a, bytes), w, h, 0.5f, span(b, bytes - 1), r);
       },
       bytes, bytes - 1, "out buffer size [383] too small! should 384 \n"},
      {"prefilter input",
       [&](auto& a, auto& b, Reporter& r) {
         return prefilterSpecular(span(a, bytes - 1), w, h, 0.5f, span(b, bytes), r);
       },
       bytes - 1, bytes, "in buffer size [383] too small! should 384 \n"},
      {"prefilterDiff output",
       [&](auto& a, auto& b, Reporter& r) {
         return prefilterDiffuse(span(a, bytes), w, h, span(b, bytes - 1), 1.0f, r);
       },
       bytes, bytes - 1, "out buffer size [383] too small! should 384 \n"},
      {"prefilterDiff input",
       [&](auto& a, auto& b, Reporter& r) {
         return prefilterDiffuse(span(a, bytes - 1), w, h, span(b, bytes), 1.0f, r);
       },
       bytes - 1, bytes, "in buffer size [383] too small! should 384 \n"},
      {"nextlevel output",
       [&](auto& a, auto& b, Reporter& r) { return reduceLevel(span(a, bytes), w, h, span(b, bytes / 4 - 1), r); },
       bytes, bytes / 4 - 1, "out buffer size [95] too small, should:96\n"},
      {"nextlevel input",
       [&](auto& a, auto& b, Reporter& r) { return reduceLevel(span(a, bytes - 1), w, h, span(b, bytes / 4), r); },
       bytes - 1, bytes / 4, "in buffer size [383] too small! should 384 \n"},
      {"getCubmap input",
       [&](auto& a, auto& b, Reporter& r) { return cubeFaceFromMap(span(a, bytes - 1), w, h, 0, span(b, 768), r); },
       bytes - 1, 768, "in buffer size [383] too small! should 384 \n"},
      {"getCubmap output",
       [&](auto& a, auto& b, Reporter& r) { return cubeFaceFromMap(span(a, bytes), w, h, 0, span(b, 767), r); }, bytes,
       767, "out buffer size error，767, 应该是2的倍数把最起码。\n"},
      {"test1 map", [&](auto& a, auto&, Reporter& r) { return renderTestEnvironment(span(a, bytes - 1), w, h, r); },
       bytes - 1, 0, "map buffer size [383] too small! should 384 \n"},
      {"calcSH9 map",
       [&](auto& a, auto& b, Reporter& r) { return calcSH9(span(a, bytes - 1), w, h, span(b, 108), span(b, 192), r); },
       bytes - 1, 192, "map buffer size [383] too small! should 384 \n"},
      {"calcSH9 coefficients",
       [&](auto& a, auto& b, Reporter& r) { return calcSH9(span(a, bytes), w, h, span(b, 107), span(b, 192), r); },
       bytes, 192, "error buffer too small! 107:108\n"},
  };
  for (const Case& c : cases) {
    // The second buffer gets a fill of its own, and both are copied before the call, so a byte
    // changed ahead of the refusal shows up.
    auto first = bytesOf(map, c.first), second = std::vector<uint8_t>(c.second, 0x5A);
    const auto firstBefore = first, secondBefore = second;
    RecordingReporter reporter;
    const Status status = c.call(first, second, reporter);
    EXPECT_EQ(status.outcome, Outcome::REFUSED) << c.what;
    // An ASSERT because the next check reads messages[0]; a failure ends the whole test, not only
    // this case.
    ASSERT_EQ(reporter.messages.size(), 1u) << c.what;
    EXPECT_EQ(status.refusal, reporter.messages[0].id) << c.what;
    EXPECT_EQ(reporter.text(), c.line) << c.what;
    EXPECT_EQ(first, firstBefore) << c.what;
    EXPECT_EQ(second, secondBefore) << c.what;
  }
}

TEST(Sizes, ProductsBeyond64BitsWrapLikeThe32BitArithmetic) {
  // (2^31 - 1)^2 * 12 = 12 modulo 2^32; (-2^31)^2 * 12 = 0.
  EXPECT_EQ(reportedBy([](Reporter& r) {
              // (2^31 - 1)^2 is 2^62 - 2^32 + 1, so only the 1 is left in 32 bits.
              return prefilterSpecular({nullptr, 0}, INT32_MAX, INT32_MAX, 0.5f, {nullptr, 0}, r);
            }),
            "out buffer size [0] too small! should 12 \n");
  EXPECT_EQ(reportedBy([](Reporter& r) {
              // The need wraps to 0, so an empty buffer is large enough: the call completes and
              // reports a maximum of 0.
              return prefilterDiffuse({nullptr, 0}, INT32_MIN, INT32_MIN, {nullptr, 0}, 1.0f, r);
            }),
            "complete! max={0.000000,0.000000,0.000000}\n");
  EXPECT_EQ(reportedBy([](Reporter& r) {
              // The need is 0 here too: nothing is refused and nothing reported.
              return reduceLevel({nullptr, 0}, INT32_MIN, INT32_MIN, {nullptr, 0}, r);
            }),
            "");
  EXPECT_EQ(reportedBy([](Reporter& r) {
              // Unlike the three calls above, this one does not go by the wrapped product, which
              // would ask for 12 bytes, but names the sides.
              return renderTestEnvironment({nullptr, 0}, INT32_MAX, INT32_MAX, r);
            }),
            "image size 2147483647 x 2147483647 too large\n");
}

}  // namespace
}  // namespace glowsift

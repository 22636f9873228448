#include "filters/cube_face.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_maps.h"

namespace glowsift {
namespace {

using testing::spanOf;

// Past 2^24 texels a side, float positions round up to the side's length;
// the lookup must still stay inside the map (exact-size buffers, so the
// sanitizer build sees a stray read) and return the map's own texels.
TEST(CubeFace, ThinMapsBeyondFloatPrecisionStayInside) {
  struct Shape {
    int32_t w, h;
  };
  for (const Shape s : {Shape{16777220, 1}, Shape{1, 16777220}}) {
    std::vector<float> map(static_cast<size_t>(s.w) * s.h * 3, 0.75f);
    for (int32_t dir = 0; dir < 6; ++dir) {
      std::vector<float> face(8 * 8 * 3, -1.0f);
      SilentReporter quiet;
      ASSERT_TRUE(cubeFaceFromMap(spanOf(map), s.w, s.h, dir, spanOf(face), quiet).ok());
      for (size_t i = 0; i < face.size(); ++i)
        ASSERT_EQ(face[i], 0.75f) << s.w << "x" << s.h << " face " << dir << " float " << i;
    }
  }
}

}  // namespace
}  // namespace glowsift

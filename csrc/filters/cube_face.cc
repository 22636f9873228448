#include "filters/cube_face.h"

#include <cmath>

#include "common/map_access.h"
#include "common/parallel.h"
#include "common/say.h"
#include "sources/lat_long_image.h"

namespace glowsift {
namespace {

// The unnormalised direction through texel (row i, column j) of a face with
// half size b; the faces run around the horizon first, then +Y and -Y.
template <int Face>
Vec3 faceDirection(float b, float i, float j) {
  if constexpr (Face == 0) return {b, b - i, j - b};
  if constexpr (Face == 1) return {b - j, b - i, b};
  if constexpr (Face == 2) return {-b, b - i, b - j};
  if constexpr (Face == 3) return {j - b, b - i, -b};
  if constexpr (Face == 4) return {i - b, b, j - b};
  if constexpr (Face == 5) return {b - i, -b, j - b};
}

// One loop pair per face, so the per-texel work never branches on the face.
template <int Face>
void renderFace(const LatLongImage& image, int32_t size, float b, Rgb* out) {
  forEachRow(size, size, size, [&](int32_t i, int32_t begin, int32_t end) {
    for (int32_t j = begin; j < end; ++j) {
      const Vec3 d = faceDirection<Face>(b, static_cast<float>(i), static_cast<float>(j));
      const float l = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
      const Vec3 n = static_cast<double>(l) < 1e-6 ? Vec3{0.0f, 0.0f, 0.0f} : Vec3{d.x / l, d.y / l, d.z / l};
      out[i * size + j] = image.sampleDirection(n.x, n.y, n.z);
    }
  });
}

using FaceRenderer = void (*)(const LatLongImage&, int32_t, float, Rgb*);
constexpr FaceRenderer FACES[] = {renderFace<0>, renderFace<1>, renderFace<2>,
                                  renderFace<3>, renderFace<4>, renderFace<5>};

}  // namespace

int32_t faceSizeForTexels(int32_t texels) {
  for (int32_t size = 8; size <= 1024; size *= 2)
    if (texels == size * size) return size;
  return 0;
}

void cubeFaceFromMap(BufferSpan input, int32_t width, int32_t height, int32_t dir, BufferSpan output) {
  const int32_t length = output.length;
  if (length % BYTES_PER_TEXEL != 0) {
    say("out buffer size error，%d, 应该是2的倍数把最起码。\n", length);
    return;
  }
  const int32_t texels = length / BYTES_PER_TEXEL;
  const int32_t size = faceSizeForTexels(texels);
  if (size == 0) {
    say("cubmap的宽度不能超过1024，不能小于8,要求的是 %d\n", static_cast<int32_t>(std::sqrt(static_cast<double>(texels))));
    return;
  }
  renderCubeFace(input, width, height, dir, size, output);
}

void renderCubeFace(BufferSpan input, int32_t width, int32_t height, int32_t dir, int32_t size,
                    BufferSpan output) {
  const int32_t required = BYTES_PER_TEXEL * size * size;
  if (output.length < required) {
    say("[c++ err] buffer too small %d need %d\n", output.length, required);
    return;
  }
  const float b = static_cast<float>(size) * 0.5f;
  if (dir < 0 || dir > 5) {
    say("not implement!\n");
    return;
  }
  // The lookup indexes column and row -1 of an empty map.
  if (width < 1 || height < 1) {
    say("image size %d x %d too small\n", width, height);
    return;
  }
  StableInput source;
  if (!mapFits(width, height, input.length, IN_BUFFER_TOO_SMALL) ||
      !source.take(input, static_cast<size_t>(mapBytes(width, height)), output))
    return;
  const LatLongImage image(source.texels(), width, height);
  FACES[dir](image, size, b, static_cast<Rgb*>(output.data));
}

}  // namespace glowsift

#include "bake/geometry/cube.h"

#include <algorithm>
#include <cmath>

#include "common/cube_faces.h"
#include "common/parallel.h"

namespace glowsift::bake {
namespace {

// Corner area term of the solid angle: the integral of the face's solid-angle
// density from the face centre to (x, y).
double cornerArea(double x, double y) { return std::atan2(x * y, std::sqrt(x * x + y * y + 1.0)); }

}  // namespace

Vec3 normalized(Vec3 v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / length, v.y / length, v.z / length};
}

// Grid line k of a face of `size` texels, in face coordinates; neighbours
// share their edge's value exactly, so their solid angles tile the face.
double gridLine(int32_t k, int32_t size) { return -1.0 + k * (2.0 / size); }

double texelSolidAngle(int32_t i, int32_t j, int32_t size) {
  const double x0 = gridLine(j, size), x1 = gridLine(j + 1, size);
  const double y0 = gridLine(i, size), y1 = gridLine(i + 1, size);
  return cornerArea(x0, y0) - cornerArea(x0, y1) - cornerArea(x1, y0) + cornerArea(x1, y1);
}

TexelSolidAngles::TexelSolidAngles(int32_t size) : size_(size), corners_(static_cast<size_t>(size + 1) * (size + 1)) {
  const Spread spread = spreadForLight(static_cast<int64_t>(size + 1) * (size + 1));
  forEachRowSpread(spread, size + 1, size + 1, size + 1, [&](int32_t i, int32_t begin, int32_t end) {
    for (int32_t j = begin; j < end; ++j)
      corners_[static_cast<size_t>(i) * (size + 1) + j] = cornerArea(gridLine(j, size), gridLine(i, size));
  });
}

namespace {

int64_t borderedTexels(int32_t size) { return static_cast<int64_t>(FACES) * (size + 2) * (size + 2); }

// `faces` (6 x size x size texels) into `out` with a border of one texel
// around each face: each border texel takes the texel its own centre
// direction falls in. Rows in parallel.
void borderInto(const Rgb* faces, int32_t size, Rgb* out) {
  const int32_t stride = size + 2;
  const auto nearest = [&](Vec3 d) -> const Rgb& {
    const FacePoint p = facePoint(d);
    const auto index = [&](float c) {
      return std::clamp(static_cast<int32_t>(std::floor((c + 1.0f) * 0.5f * static_cast<float>(size))), 0, size - 1);
    };
    return faces[(static_cast<int64_t>(p.face) * size + index(p.t)) * size + index(p.s)];
  };
  forEachRowSpread(spreadForLight(borderedTexels(size)), FACES * stride, stride, stride,
                   [&](int32_t row, int32_t, int32_t) {
                     const int f = row / stride;
                     const int32_t i = row % stride - 1;
                     Rgb* line = out + static_cast<int64_t>(row) * stride;
                     for (int32_t j = -1; j <= size; ++j)
                       line[j + 1] = i >= 0 && i < size && j >= 0 && j < size
                                         ? faces[(static_cast<int64_t>(f) * size + i) * size + j]
                                         : nearest(cubeFaceDirection(f, texelCentre(j, size), texelCentre(i, size)));
                   });
}

}  // namespace

BorderedCube::BorderedCube(const Rgb* faces, int32_t size)
    : size_(size), stride_(size + 2), texels_(static_cast<size_t>(borderedTexels(size))) {
  borderInto(faces, size, texels_.data());
}

CubePyramid::CubePyramid(const std::vector<const Rgb*>& levels, int32_t size) {
  int64_t total = 0;
  for (size_t k = 0; k < levels.size(); ++k) {
    levels_.push_back({size >> k, (size >> k) + 2, total});
    total += borderedTexels(size >> k);
  }
  // One texel more: the lanes' lookups load two texels and a bit as eight floats.
  texels_.resize(static_cast<size_t>(total) + 1);
  texels_[static_cast<size_t>(total)] = {0.0f, 0.0f, 0.0f};
  for (size_t k = 0; k < levels.size(); ++k) borderInto(levels[k], size >> k, texels_.data() + levels_[k].offset);
  if (levels.empty()) return;
  std::vector<float> rows(static_cast<size_t>(FACES) * size, 0.0f);
  forEachRowSpread(spreadForLight(int64_t{FACES} * size * size), FACES * size, size, size,
                   [&](int32_t row, int32_t, int32_t) {
                     const Rgb* line = levels[0] + static_cast<int64_t>(row) * size;
                     float most = 0.0f;
                     for (int32_t j = 0; j < size; ++j)
                       most = std::max({most, std::fabs(line[j].r), std::fabs(line[j].g), std::fabs(line[j].b)});
                     rows[row] = most;
                   });
  for (const float most : rows) largest_ = std::max(largest_, most);
}

}  // namespace glowsift::bake

#include "bake/cube.h"

#include <algorithm>
#include <cmath>

namespace glowsift::bake {
namespace {

// Corner area term of the solid angle: the integral of the face's solid-angle
// density from the face centre to (x, y).
double cornerArea(double x, double y) { return std::atan2(x * y, std::sqrt(x * x + y * y + 1.0)); }

}  // namespace

Vec3 faceDirection(int face, float s, float t) {
  switch (face) {
    case 0:
      return {1.0f, -t, -s};
    case 1:
      return {-1.0f, -t, s};
    case 2:
      return {s, 1.0f, t};
    case 3:
      return {s, -1.0f, -t};
    case 4:
      return {s, -t, 1.0f};
    default:
      return {-s, -t, -1.0f};
  }
}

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
  for (int32_t i = 0; i <= size; ++i)
    for (int32_t j = 0; j <= size; ++j)
      corners_[static_cast<size_t>(i) * (size + 1) + j] = cornerArea(gridLine(j, size), gridLine(i, size));
}

BorderedCube::BorderedCube(const Rgb* faces, int32_t size)
    : size_(size), stride_(size + 2), texels_(static_cast<size_t>(FACES) * stride_ * stride_) {
  for (int f = 0; f < FACES; ++f)
    for (int32_t i = 0; i < size; ++i)
      for (int32_t j = 0; j < size; ++j) at(f, i, j) = faces[(static_cast<int64_t>(f) * size + i) * size + j];
  // Each border texel takes the texel its own centre direction falls in.
  const auto nearest = [&](Vec3 d) -> const Rgb& {
    const FacePoint p = facePoint(d);
    const auto index = [&](float c) {
      return std::clamp(static_cast<int32_t>(std::floor((c + 1.0f) * 0.5f * static_cast<float>(size))), 0, size - 1);
    };
    return faces[(static_cast<int64_t>(p.face) * size + index(p.t)) * size + index(p.s)];
  };
  for (int f = 0; f < FACES; ++f)
    for (int32_t i = -1; i <= size; ++i)
      for (int32_t j = -1; j <= size; ++j) {
        if (i >= 0 && i < size && j >= 0 && j < size) continue;
        at(f, i, j) = nearest(faceDirection(f, texelCentre(j, size), texelCentre(i, size)));
      }
}

CubePyramid::CubePyramid(const std::vector<const Rgb*>& levels, int32_t size) {
  int64_t total = 0;
  for (size_t k = 0; k < levels.size(); ++k)
    total += static_cast<int64_t>(FACES) * ((size >> k) + 2) * ((size >> k) + 2);
  texels_.reserve(static_cast<size_t>(total));
  // One bordered level at a time, so no second copy of the whole pyramid is held.
  for (size_t k = 0; k < levels.size(); ++k) {
    const BorderedCube level(levels[k], size >> k);
    levels_.push_back({level.size(), level.stride(), static_cast<int64_t>(texels_.size())});
    texels_.insert(texels_.end(), level.texels(), level.texels() + FACES * level.stride() * level.stride());
  }
}

}  // namespace glowsift::bake

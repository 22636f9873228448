#include "bake/cube.h"

#include <algorithm>
#include <cmath>

namespace glowsift::bake {
namespace {

Rgb lerp(const Rgb& a, const Rgb& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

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

// Selects rather than branches: the face changes from one lookup to the
// next, which a branch predictor cannot follow.
FacePoint facePoint(Vec3 d) {
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  const bool xMajor = ax >= ay && ax >= az;
  const bool yMajor = !xMajor && ay >= az;
  const float major = xMajor ? ax : yMajor ? ay : az;
  const float inverse = 1.0f / major;
  const bool positive = xMajor ? d.x > 0 : yMajor ? d.y > 0 : d.z > 0;
  const int face = (xMajor ? 0 : yMajor ? 2 : 4) + (positive ? 0 : 1);
  const float s = xMajor ? (positive ? -d.z : d.z) : yMajor ? d.x : (positive ? d.x : -d.x);
  const float t = yMajor ? (positive ? d.z : -d.z) : -d.y;
  return {face, s * inverse, t * inverse};
}

Vec3 normalized(Vec3 v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / length, v.y / length, v.z / length};
}

double texelSolidAngle(int32_t i, int32_t j, int32_t size) {
  const double step = 2.0 / size;
  const double x0 = -1.0 + j * step, x1 = x0 + step;
  const double y0 = -1.0 + i * step, y1 = y0 + step;
  return cornerArea(x0, y0) - cornerArea(x0, y1) - cornerArea(x1, y0) + cornerArea(x1, y1);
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

Rgb BorderedCube::bilinear(const FacePoint& p) const {
  // Texel-centre coordinates, -0.5 .. size - 0.5, read through the border.
  const float x = (p.s + 1.0f) * 0.5f * static_cast<float>(size_) - 0.5f;
  const float y = (p.t + 1.0f) * 0.5f * static_cast<float>(size_) - 0.5f;
  // Both are at least -0.5 (and NaN-free for a non-zero direction), so
  // truncating x + 1 floors x.
  const auto j0 = std::clamp(static_cast<int32_t>(x + 1.0f) - 1, -1, size_ - 1);
  const auto i0 = std::clamp(static_cast<int32_t>(y + 1.0f) - 1, -1, size_ - 1);
  const float tx = x - static_cast<float>(j0), ty = y - static_cast<float>(i0);
  const Rgb top = lerp(at(p.face, i0, j0), at(p.face, i0, j0 + 1), tx);
  const Rgb bottom = lerp(at(p.face, i0 + 1, j0), at(p.face, i0 + 1, j0 + 1), tx);
  return lerp(top, bottom, ty);
}

Rgb CubePyramid::trilinear(Vec3 d, float lod) const {
  const float top = static_cast<float>(levels() - 1);
  lod = std::clamp(lod, 0.0f, top);
  const int lower = static_cast<int>(lod);
  const float t = lod - static_cast<float>(lower);
  // One face point serves both levels: the face coordinates do not depend on the size.
  const FacePoint p = facePoint(d);
  const Rgb a = levels_[lower].bilinear(p);
  if (t == 0.0f || lower + 1 >= levels()) return a;
  return lerp(a, levels_[lower + 1].bilinear(p), t);
}

}  // namespace glowsift::bake

#pragma once
// Cube maps of the bake: six square faces in the KTX / OpenGL order (+X, -X,
// +Y, -Y, +Z, -Z), each row-major with row 0 at the top (t = -1), every
// texel standing for the direction through its centre.
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/allocate.h"
#include "common/cube_faces.h"
#include "common/types.h"

namespace glowsift::bake {

inline constexpr int FACES = 6;

// The face a direction points into and its coordinates there: the inverse
// of cubeFaceDirection (common/cube_faces.h). Selects rather than branches:
// the face changes from one lookup to the next, which a branch predictor
// cannot follow; inline, so that lanes of lookups run it side by side.
struct FacePoint {
  int face;
  float s, t;
};
inline FacePoint facePoint(Vec3 d) {
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  // Bitwise, not short-circuit: straight-line code the compiler can run in lanes.
  const bool xMajor = (ax >= ay) & (ax >= az);
  const bool yMajor = !xMajor & (ay >= az);
  const float major = xMajor ? ax : yMajor ? ay : az;
  const float inverse = 1.0f / major;
  const bool positive = xMajor ? d.x > 0 : yMajor ? d.y > 0 : d.z > 0;
  const int face = (xMajor ? 0 : yMajor ? 2 : 4) + (positive ? 0 : 1);
  const float s = xMajor ? (positive ? -d.z : d.z) : yMajor ? d.x : (positive ? d.x : -d.x);
  const float t = yMajor ? (positive ? d.z : -d.z) : -d.y;
  return {face, s * inverse, t * inverse};
}

// A bilinear lookup on a face grid of `size` texels held with a one-texel
// border (rows of `stride` = size + 2): the index of its top-left texel
// within the face's bordered grid, and the weights of the right and lower
// neighbours.
struct BilinearTap {
  int32_t index;
  float tx, ty;
};
inline BilinearTap bilinearTap(const FacePoint& p, int32_t size, int32_t stride) {
  // Texel-centre coordinates, -0.5 .. size - 0.5, read through the border.
  const float x = (p.s + 1.0f) * 0.5f * static_cast<float>(size) - 0.5f;
  const float y = (p.t + 1.0f) * 0.5f * static_cast<float>(size) - 0.5f;
  // Both are at least -0.5 (and NaN-free for a non-zero direction), so
  // truncating x + 1 floors x.
  int32_t j0 = static_cast<int32_t>(x + 1.0f) - 1, i0 = static_cast<int32_t>(y + 1.0f) - 1;
  j0 = j0 < -1 ? -1 : j0 > size - 1 ? size - 1 : j0;
  i0 = i0 < -1 ? -1 : i0 > size - 1 ? size - 1 : i0;
  return {(p.face * stride + i0 + 1) * stride + j0 + 1, x - static_cast<float>(j0), y - static_cast<float>(i0)};
}

inline Rgb lerp(const Rgb& a, const Rgb& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The bilinear blend of the four texels of `tap` in a bordered face grid.
inline Rgb bilinearAt(const Rgb* grid, int32_t stride, const BilinearTap& tap) {
  const Rgb* q = grid + tap.index;
  return lerp(lerp(q[0], q[1], tap.tx), lerp(q[stride], q[stride + 1], tap.tx), tap.ty);
}

// Face coordinate of the centre of texel `k` of `size`.
inline float texelCentre(int32_t k, int32_t size) {
  return (2.0f * (static_cast<float>(k) + 0.5f)) / static_cast<float>(size) - 1.0f;
}

Vec3 normalized(Vec3 v);

// The exact solid angle of texel (i, j) of a face of `size` texels a side.
double texelSolidAngle(int32_t i, int32_t j, int32_t size);

// The same solid angles for every texel of a face of `size`, from a table
// of the corner term at the face's (size + 1)^2 grid corners: the same
// doubles as texelSolidAngle, for one atan2 a texel instead of four.
class TexelSolidAngles {
 public:
  explicit TexelSolidAngles(int32_t size);
  double at(int32_t i, int32_t j) const {
    return corner(i, j) - corner(i + 1, j) - corner(i, j + 1) + corner(i + 1, j + 1);
  }

 private:
  double corner(int32_t i, int32_t j) const { return corners_[static_cast<size_t>(i) * (size_ + 1) + j]; }
  int32_t size_;
  std::vector<double> corners_;
};

// One level of a cube map held with a one-texel border around every face,
// filled from the neighbouring faces, so that a bilinear lookup near an edge
// blends across it as the sphere does.
class BorderedCube {
 public:
  // `faces`: 6 x size x size texels, as the bake's cube maps hold them.
  BorderedCube(const Rgb* faces, int32_t size);

  int32_t size() const { return size_; }
  int32_t stride() const { return stride_; }
  // The bordered texels, face after face.
  const Rgb* texels() const { return texels_.data(); }
  // Bilinear lookup at a unit (or any non-zero) direction.
  Rgb bilinear(Vec3 d) const { return bilinear(facePoint(d)); }
  Rgb bilinear(const FacePoint& p) const { return bilinearAt(texels(), stride_, bilinearTap(p, size_, stride_)); }

 private:
  int32_t size_;
  int32_t stride_;
  UninitializedVector<Rgb> texels_;
};

// A chain of bordered cube levels, each half the size of the one before
// (level 0 the finest), held in one array so that lanes of lookups can each
// read a level of their own.
class CubePyramid {
 public:
  struct Level {
    int32_t size, stride;
    int64_t offset;  // of its first texel in texels()
  };
  // `levels[k]`: 6 x (size >> k)^2 texels, each level bordered as BorderedCube does.
  CubePyramid(const std::vector<const Rgb*>& levels, int32_t size);
  int levels() const { return static_cast<int>(levels_.size()); }
  const Level& level(int k) const { return levels_[k]; }
  const Rgb* texels() const { return texels_.data(); }
  // The largest magnitude of any channel of level 0, and so of every level
  // (each texel of a coarser one a mean of finer ones); NaN counts as 0.
  float largest() const { return largest_; }

 private:
  std::vector<Level> levels_;
  float largest_ = 0.0f;
  UninitializedVector<Rgb> texels_;
};

}  // namespace glowsift::bake

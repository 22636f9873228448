#pragma once
// Cube maps of the bake: six square faces in the KTX / OpenGL order (+X, -X,
// +Y, -Y, +Z, -Z), each row-major with row 0 at the top (t = -1), every
// texel standing for the direction through its centre.
#include <cstdint>
#include <vector>

#include "common/types.h"

namespace glowsift::bake {

inline constexpr int FACES = 6;

// The direction through face coordinates (s, t), each -1..1 across the face
// (s to the right, t down), not normalised.
Vec3 faceDirection(int face, float s, float t);

// The face a direction points into and its coordinates there.
struct FacePoint {
  int face;
  float s, t;
};
FacePoint facePoint(Vec3 d);

// Face coordinate of the centre of texel `k` of `size`.
inline float texelCentre(int32_t k, int32_t size) {
  return (2.0f * (static_cast<float>(k) + 0.5f)) / static_cast<float>(size) - 1.0f;
}

Vec3 normalized(Vec3 v);

// The exact solid angle of texel (i, j) of a face of `size` texels a side.
double texelSolidAngle(int32_t i, int32_t j, int32_t size);

// One level of a cube map held with a one-texel border around every face,
// filled from the neighbouring faces, so that a bilinear lookup near an edge
// blends across it as the sphere does.
class BorderedCube {
 public:
  // `faces`: 6 x size x size texels, as the bake's cube maps hold them.
  BorderedCube(const Rgb* faces, int32_t size);

  int32_t size() const { return size_; }
  // Bilinear lookup at a unit (or any non-zero) direction.
  Rgb bilinear(Vec3 d) const { return bilinear(facePoint(d)); }
  Rgb bilinear(const FacePoint& p) const;

 private:
  const Rgb& at(int face, int32_t i, int32_t j) const {
    return texels_[(face * stride_ + (i + 1)) * stride_ + (j + 1)];
  }
  Rgb& at(int face, int32_t i, int32_t j) { return texels_[(face * stride_ + (i + 1)) * stride_ + (j + 1)]; }

  int32_t size_;
  int32_t stride_;
  std::vector<Rgb> texels_;
};

// Trilinear lookups in a chain of cube levels, each half the size of the one
// before: level 0 the finest.
class CubePyramid {
 public:
  explicit CubePyramid(std::vector<BorderedCube> levels) : levels_(std::move(levels)) {}
  int levels() const { return static_cast<int>(levels_.size()); }
  // `lod` 0 reads level 0; fractions blend the two levels around it.
  Rgb trilinear(Vec3 d, float lod) const;

 private:
  std::vector<BorderedCube> levels_;
};

}  // namespace glowsift::bake

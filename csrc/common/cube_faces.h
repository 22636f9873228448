#pragma once
// The bake's cube faces in the KTX / OpenGL order and orientation, named
// once: face k (+X, -X, +Y, -Y, +Z, -Z) holds the directions along
// `major` plus s along `s` plus t along `t` (s to the right, t down, each
// -1..1 across the face), each axis an index of x, y, z with its sign.
#include "common/types.h"

namespace glowsift {

struct FaceAxes {
  int major, s, t;
  float majorSign, sSign, tSign;
};
inline constexpr FaceAxes CUBE_FACES[6] = {
    {0, 2, 1, 1.0f, -1.0f, -1.0f},   // +X: (1, -t, -s)
    {0, 2, 1, -1.0f, 1.0f, -1.0f},   // -X: (-1, -t, s)
    {1, 0, 2, 1.0f, 1.0f, 1.0f},     // +Y: (s, 1, t)
    {1, 0, 2, -1.0f, 1.0f, -1.0f},   // -Y: (s, -1, -t)
    {2, 0, 1, 1.0f, 1.0f, -1.0f},    // +Z: (s, -t, 1)
    {2, 0, 1, -1.0f, -1.0f, -1.0f},  // -Z: (-s, -t, -1)
};

inline float componentOf(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The direction through face coordinates (s, t) of `face`, not normalised.
inline Vec3 cubeFaceDirection(int face, float s, float t) {
  const FaceAxes& f = CUBE_FACES[face];
  float v[3];
  v[f.major] = f.majorSign;
  v[f.s] = f.sSign * s;
  v[f.t] = f.tSign * t;
  return {v[0], v[1], v[2]};
}

}  // namespace glowsift

#pragma once
#include <cstdint>
#include <vector>

#include "bake/cube.h"
#include "common/report.h"
#include "common/types.h"

namespace glowsift::bake {

// One sample of the GGX lobe around +Z (the normal, the view and the
// reflection all along it): the direction of light, its weight, and the
// pyramid level whose texels cover about the solid angle it stands for.
struct LobeSample {
  Vec3 l;
  float weight;
  float lod;
};

// Where the direct sum takes over from the core, as cosines from the
// reflection: none of the kernel within 3/4 of the core angle (cosine
// `inner`), all of it beyond 5/4 (`outer`), a smooth step in the cosine
// between. With no core (angle 0) both are above 1: all of it everywhere.
struct TailBounds {
  float inner, outer;
};
TailBounds tailBounds(double coreAngle);
// The direct sum's share of the kernel at n.l = `nl`.
double tailShare(double nl, const TailBounds& bounds);

// The GGX kernel D(h) (n.l) as a function of n.l, with n = v, alpha^2 = a2.
double ggxKernel(double nl, double a2);

// The samples of roughness `roughness` (alpha = roughness^2) over the core
// (within `coreAngle`), at most `count` of them, one a cell of a polar
// grid, read from a pyramid whose level 0 has `sourceSize` texels a face,
// weighted by their share of the core (1 - tailShare). Depends on nothing
// else, so one set serves a whole level.
std::vector<LobeSample> ggxLobe(float roughness, int count, int32_t sourceSize, float coreAngle);

// How a level is filtered: every texel of pyramid level `directLevel` summed
// with the kernel's exact weight (beyond `coreAngle` only, when `samples`
// importance samples take the core).
struct SpecularScheme {
  int directLevel;
  double coreAngle;
  int samples;
};
SpecularScheme specularScheme(double spread, int32_t sourceSize, int32_t size, int samples);

// The angle from the reflection within which half of the GGX kernel's weight
// lies, for alpha^2 = a2.
double halfWeightAngle(double a2);

// How often a cube of `size` can be halved while its texels stay within
// `limit` radians and it keeps at least `smallest` texels a face.
int halvingsWithin(int32_t size, double limit, int32_t smallest);

// One specular level: every texel of a `size` cube the GGX-weighted mean of
// the source pyramid (`levels`, level 0 of `sourceSize` a face, each half
// the one before, and `bordered`, the same as a CubePyramid, built once for
// every level) around its centre direction. Rows are reported.
Status filterSpecular(const std::vector<const Rgb*>& levels, const CubePyramid& bordered, int32_t sourceSize,
                      float roughness, int samples, int32_t size, Rgb* faces, Reporter& reporter);

}  // namespace glowsift::bake

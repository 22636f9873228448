#pragma once
#include <cstdint>
#include <vector>

#include "bake/geometry/cube.h"
#include "common/report.h"
#include "common/types.h"

namespace glowsift::bake {

// The roughness of specular level k of a chain of `levels`: k / (levels - 1),
// 0 in a chain of one level.
inline float specularRoughness(int k, int levels) {
  return levels > 1 ? static_cast<float>(k) / static_cast<float>(levels - 1) : 0.0f;
}

class CubeCells;

// One cell of the polar grid that takes a GGX lobe's core around +Z (the
// normal, the view and the reflection all along it): the direction of
// light at its centre, n.l there, its solid angle, and the pyramid level
// whose texels cover about that solid angle. No roughness enters: every
// lobe with the same core reads the same cells, each with weights of its own.
struct LobeCell {
  Vec3 l;
  float lod;
  double nl, solidAngle;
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

// The cells over the core (within `coreAngle`), about `count` of them (for
// a central cap of two texels; more rings for a smaller cap), read from a
// pyramid whose level 0 has `sourceSize` texels a face, inside a central
// cap `capTexels` texels across in radius.
std::vector<LobeCell> coreCells(int count, int32_t sourceSize, float coreAngle, double capTexels = 2.0);
// Each cell's weight for roughness `roughness` (alpha = roughness^2): the
// kernel times the cell's share of the core (1 - tailShare) and its solid angle.
std::vector<float> cellWeights(const std::vector<LobeCell>& cells, float roughness, float coreAngle);

// How a level is filtered: every texel of pyramid level `directLevel` summed
// with the kernel's exact weight (beyond `coreAngle` only, when `samples`
// cells of the polar grid take the core).
struct SpecularScheme {
  int directLevel;
  double coreAngle;
  int samples;
};
SpecularScheme specularScheme(double spread, int32_t sourceSize, int32_t size, int samples);
// The scheme of a lobe too wide to sum directly, the same for every roughness.
SpecularScheme coreScheme(int32_t sourceSize, int samples);

// The angle from the reflection within which half of the GGX kernel's weight
// lies, for alpha^2 = a2.
double halfWeightAngle(double a2);

// How often a cube of `size` can be halved while its texels stay within
// `limit` radians and it keeps at least `smallest` texels a face.
int halvingsWithin(int32_t size, double limit, int32_t smallest);

// Whether a level of `size` at `roughness` samples its lobe's core (too
// many texels lie under the lobe to sum them all) at full size. All such
// levels of one size read the same cells, so they are filtered in one pass.
bool samplesCore(float roughness, int32_t sourceSize, int32_t size, int samples);

// A level to filter: its roughness and its faces (a cube of the call's size).
struct GgxTarget {
  float roughness;
  Rgb* faces;
};
// The most levels one pass filters.
inline constexpr int MAX_SHARED_LEVELS = 4;

// How a pass is evaluated: WHOLE, every cell and the direct part at every
// texel; BANDED, the core's outer cells and the direct part on coarser
// cubes read bilinearly (specular.cc), for the renderers' chains.
enum class Evaluation : uint8_t { WHOLE, BANDED };

// Specular levels of one `size`: every texel the GGX-weighted mean of the
// source pyramid (`levels`, level 0 of `sourceSize` a face, each half the
// one before, and `bordered`, the same as a CubePyramid, built once for
// every level) around its centre direction. One target, or up to
// MAX_SHARED_LEVELS for each of which samplesCore holds. Rows are reported.
// With `cells` (the same pyramid's, cube_cells.h), the direct sums take
// each texel's light at its centroid, not its centre.
Status filterSpecular(const std::vector<const Rgb*>& levels, const CubePyramid& bordered, int32_t sourceSize,
                      const std::vector<GgxTarget>& targets, int samples, int32_t size, Reporter& reporter,
                      const CubeCells* cells = nullptr, Evaluation evaluation = Evaluation::WHOLE);

}  // namespace glowsift::bake

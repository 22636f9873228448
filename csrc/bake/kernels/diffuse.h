#pragma once
#include <cstdint>

#include "common/report.h"
#include "common/sh.h"
#include "common/types.h"

namespace glowsift::bake {

// The nine SH coefficients (RGB each, 27 floats) of the radiance of a cube of
// `size` texels a face, in the order and basis of three.js's
// SphericalHarmonics3 for the world's own axes: Y00; Y1-1 ~ y, Y10 ~ z,
// Y11 ~ x; Y2-2 ~ xy, Y2-1 ~ yz, Y20 ~ 3z^2 - 1, Y21 ~ xz, Y22 ~ x^2 - y^2.
void projectSH9(const Rgb* faces, int32_t size, float coefficients[27]);

// The same coefficients convolved with the clamped cosine and divided by pi
// (bands times 1, 2/3, 1/4): their plain SH sum at a normal n is E(n) / pi.
void irradianceSH9(const float radiance[27], float irradiance[27]);

class CubeCells;

// A cube of `size` texels a face whose texel at normal n holds E(n) / pi, the
// cosine-weighted integral of the source cube (as `cells`) over the
// hemisphere around n, divided by pi: the diffuse light of a white surface.
Status irradianceCube(const CubeCells& cells, int32_t size, Rgb* faces, Reporter& reporter);

}  // namespace glowsift::bake

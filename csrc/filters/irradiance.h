#pragma once
#include <cstdint>

#include "common/types.h"
#include "sources/lat_long_image.h"

namespace glowsift {

// Weight |sin theta_i| of every input row, theta_i = (i * pi) / h in float,
// the sine in double.
void rowWeights(int32_t height, double* weights);

// One irradiance texel: the cosine-weighted sum over every input texel of the
// hemisphere around texel (x, y), normalised by the hemisphere's weight, then
// scaled. `directions` is the image's direction table, `weights` its rows'.
Rgb irradianceAt(const LatLongImage& image, const Vec3* directions, const double* weights, int32_t x,
                 int32_t y, float scale);

// prefilterDiff: the diffuse irradiance map of `input` into `output`, with a
// progress line per row and the channel maxima at the end.
void prefilterDiffuse(BufferSpan input, int32_t width, int32_t height, BufferSpan output, float scale);

}  // namespace glowsift

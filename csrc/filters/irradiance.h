#pragma once
#include <cstdint>

#include "common/cpu.h"
#include "common/report.h"
#include "common/types.h"
#include "sources/lat_long_image.h"

namespace glowsift {

// Weight |sin theta_i| of every input row, theta_i = (i * pi) / h in float,
// the sine in double.
void rowWeights(int32_t height, double* weights);

// What one output texel sums over the input texels of its hemisphere: the
// channels in double, the weights as a float added in double.
struct IrradianceSum {
  double r, g, b;
  float weight;
};

// The texel from its sums: normalised by the hemisphere's weight, then scaled.
Rgb finishIrradiance(const IrradianceSum& sum, float scale);

// One irradiance texel: the cosine-weighted sum over every input texel of the
// hemisphere around texel (x, y), normalised by the hemisphere's weight, then
// scaled. `directions` is the image's direction table, `weights` its rows'.
Rgb irradianceAt(const LatLongImage& image, const Vec3* directions, const double* weights, int32_t x, int32_t y,
                 float scale);

// Lanes of output texels summed at once, when the processor has the vector
// unit for it: each lane walks the input texels in the same order and with
// the same operations as irradianceAt, so the results are identical.
// They run where avx2Supported() (common/cpu.h) says so.
inline constexpr int IRRADIANCE_LANES = 32;
// Texels first .. first + count - 1 (flat indices, count <= IRRADIANCE_LANES)
// into out[0 .. count - 1].
void irradianceLanes(const LatLongImage& image, const Vec3* directions, const double* weights, int64_t first, int count,
                     float scale, Rgb* out);

// prefilterDiff: the diffuse irradiance map of `input` into `output`, with
// every row reported and the channel maxima at the end.
Status prefilterDiffuse(BufferSpan input, int32_t width, int32_t height, BufferSpan output, float scale,
                        Reporter& reporter);

}  // namespace glowsift

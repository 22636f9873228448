#pragma once
#include <array>
#include <cstdint>

#include "common/report.h"
#include "common/types.h"
#include "sources/radiance_source.h"

namespace glowsift {

inline constexpr int GGX_SAMPLE_COUNT = 1024;

// The GGX half vectors of the 1024 Hammersley points in the frame around the
// normal (z along it). They depend only on the point and on alpha^2, so one
// table serves every texel of a call.
using GgxSamples = std::array<Vec3, GGX_SAMPLE_COUNT>;

// Hammersley point i of 1024: (i / 1024, radical inverse of i in base 2).
float hammersleyX(uint32_t i);
float hammersleyY(uint32_t i);

// The local GGX half vector for the point (xi1, xi2), with alpha^2 = (r^2)^2.
Vec3 ggxLocalHalfVector(float xi1, float xi2, float alpha2);
GgxSamples buildGgxSamples(float roughness);

// Tangent and bitangent around a unit normal N; the half vector of a local
// sample h is T * h.x + B * h.y + N * h.z.
struct TangentFrame {
  Vec3 t, b;
};
TangentFrame tangentFrame(Vec3 n);
Vec3 importanceSampleGgx(Vec3 local, const TangentFrame& frame, Vec3 n);

// One prefiltered texel: the cosine-weighted mean of the source over the
// reflections of the view direction (= N) about the 1024 half vectors.
// With `skipUnweighted`, samples of weight 0 are not looked up: they add
// exactly nothing when every lookup of the source is finite. With
// `reuseRepeats`, a direction with the bits of the one looked up last reuses
// that lookup: the same result, fewer lookups when the table has repeats.
Rgb integrateGgx(Vec3 n, const RadianceSource& source, const GgxSamples& samples, bool skipUnweighted = false,
                 bool reuseRepeats = false);

// True when two neighbouring half vectors of the table have the same bits
// (smooth roughness, where most of them collapse onto the normal).
bool hasRepeats(const GgxSamples& samples);

// True when every value is small enough (below 2^125 in magnitude, not NaN)
// that no bilinear blend of them can overflow.
bool lookupsStayFinite(const float* values, int64_t count);

// prefilter: the GGX-prefiltered map of `input` for one roughness, written
// into `output`, with every row reported and "complete!" at the end.
Status prefilterSpecular(BufferSpan input, int32_t width, int32_t height, float roughness, BufferSpan output,
                         Reporter& reporter);

}  // namespace glowsift

// The irradiance sum across output texels in AVX2 lanes. Every lane repeats
// irradianceAt's scalar sequence exactly: the same float dot product, the
// same double products and sums in the same order, the weight rounded to
// float after each addition, and a masked select where the scalar code
// branches. Only mul, add, compare, convert and blend are used (no FMA), so
// each lane's bits equal the scalar result.
#include <immintrin.h>

#include "common/cpu.h"
#include "filters/irradiance.h"

namespace glowsift {

GLOWSIFT_AVX2_BEGIN

namespace {

constexpr int LANES = 8;
constexpr int GROUPS = IRRADIANCE_LANES / LANES;

// The sums of one group of eight output texels; lo and hi hold lanes 0-3 and 4-7.
struct GroupSums {
  __m256 nx, ny, nz;
  __m256d rLo, rHi, gLo, gHi, bLo, bHi;
  __m256 weight;
};

// Adds one input texel to the lanes whose cosine is positive. A lane left
// out keeps its sums exactly, as the scalar branch would; when every lane is
// in, or none is, the selects are skipped as they would change nothing.
inline void addTexel(GroupSums& s, __m256 dx, __m256 dy, __m256 dz, __m256d cr, __m256d cg, __m256d cb,
                     __m256d rowWeight) {
  const __m256 cosine =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(s.ny, dy), _mm256_mul_ps(s.nx, dx)), _mm256_mul_ps(s.nz, dz));
  const __m256 lit = _mm256_cmp_ps(cosine, _mm256_setzero_ps(), _CMP_GT_OQ);
  const int litLanes = _mm256_movemask_ps(lit);
  if (litLanes == 0) return;
  const __m256d cosLo = _mm256_cvtps_pd(_mm256_castps256_ps128(cosine));
  const __m256d cosHi = _mm256_cvtps_pd(_mm256_extractf128_ps(cosine, 1));
  const __m128 weightLo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(s.weight)), rowWeight));
  const __m128 weightHi =
      _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(s.weight, 1)), rowWeight));
  const __m256 weight = _mm256_set_m128(weightHi, weightLo);
  const auto term = [&](__m256d channel, __m256d cos) { return _mm256_mul_pd(_mm256_mul_pd(channel, cos), rowWeight); };
  if (litLanes == 0xFF) {
    s.rLo = _mm256_add_pd(s.rLo, term(cr, cosLo));
    s.rHi = _mm256_add_pd(s.rHi, term(cr, cosHi));
    s.gLo = _mm256_add_pd(s.gLo, term(cg, cosLo));
    s.gHi = _mm256_add_pd(s.gHi, term(cg, cosHi));
    s.bLo = _mm256_add_pd(s.bLo, term(cb, cosLo));
    s.bHi = _mm256_add_pd(s.bHi, term(cb, cosHi));
    s.weight = weight;
    return;
  }
  const __m256i litBits = _mm256_castps_si256(lit);
  const __m256d litLo = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(litBits)));
  const __m256d litHi = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(litBits, 1)));
  const auto accumulate = [&](__m256d& sum, __m256d channel, __m256d cos, __m256d mask) {
    sum = _mm256_blendv_pd(sum, _mm256_add_pd(sum, term(channel, cos)), mask);
  };
  accumulate(s.rLo, cr, cosLo, litLo);
  accumulate(s.rHi, cr, cosHi, litHi);
  accumulate(s.gLo, cg, cosLo, litLo);
  accumulate(s.gHi, cg, cosHi, litHi);
  accumulate(s.bLo, cb, cosLo, litLo);
  accumulate(s.bHi, cb, cosHi, litHi);
  s.weight = _mm256_blendv_ps(s.weight, weight, lit);
}

}  // namespace

void irradianceLanes(const LatLongImage& image, const Vec3* directions, const double* weights, int64_t first, int count,
                     float scale, Rgb* out) {
  // Lanes past `count` repeat the last texel and are not stored.
  alignas(32) float nx[IRRADIANCE_LANES], ny[IRRADIANCE_LANES], nz[IRRADIANCE_LANES];
  for (int lane = 0; lane < IRRADIANCE_LANES; ++lane) {
    const Vec3& n = directions[first + (lane < count ? lane : count - 1)];
    nx[lane] = n.x, ny[lane] = n.y, nz[lane] = n.z;
  }
  GroupSums groups[GROUPS];
  for (int g = 0; g < GROUPS; ++g) {
    groups[g].nx = _mm256_load_ps(nx + LANES * g);
    groups[g].ny = _mm256_load_ps(ny + LANES * g);
    groups[g].nz = _mm256_load_ps(nz + LANES * g);
    groups[g].rLo = groups[g].rHi = groups[g].gLo = groups[g].gHi = groups[g].bLo = groups[g].bHi = _mm256_setzero_pd();
    groups[g].weight = _mm256_setzero_ps();
  }
  const int32_t w = image.width;
  const Vec3* d = directions;
  const Rgb* c = reinterpret_cast<const Rgb*>(image.data);
  for (int32_t i = 0; i < image.height; ++i) {
    const __m256d rowWeight = _mm256_set1_pd(weights[i]);
    for (int32_t j = 0; j < w; ++j, ++d, ++c) {
      const __m256 dx = _mm256_set1_ps(d->x), dy = _mm256_set1_ps(d->y), dz = _mm256_set1_ps(d->z);
      const __m256d cr = _mm256_set1_pd(c->r), cg = _mm256_set1_pd(c->g), cb = _mm256_set1_pd(c->b);
      for (int g = 0; g < GROUPS; ++g) addTexel(groups[g], dx, dy, dz, cr, cg, cb, rowWeight);
    }
  }
  alignas(32) double r[IRRADIANCE_LANES], gr[IRRADIANCE_LANES], b[IRRADIANCE_LANES];
  alignas(32) float weight[IRRADIANCE_LANES];
  for (int g = 0; g < GROUPS; ++g) {
    _mm256_store_pd(r + LANES * g, groups[g].rLo);
    _mm256_store_pd(r + LANES * g + 4, groups[g].rHi);
    _mm256_store_pd(gr + LANES * g, groups[g].gLo);
    _mm256_store_pd(gr + LANES * g + 4, groups[g].gHi);
    _mm256_store_pd(b + LANES * g, groups[g].bLo);
    _mm256_store_pd(b + LANES * g + 4, groups[g].bHi);
    _mm256_store_ps(weight + LANES * g, groups[g].weight);
  }
  for (int lane = 0; lane < count; ++lane)
    out[lane] = finishIrradiance({r[lane], gr[lane], b[lane], weight[lane]}, scale);
}

GLOWSIFT_AVX2_END

}  // namespace glowsift

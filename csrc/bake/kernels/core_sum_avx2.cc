// coreSum in AVX2 registers: each lane repeats the portable form's sequence
// exactly (the same float products and sums in the same order, selects where
// it selects, truncating conversions, integer clamps), with no FMA, so each
// lane's bits equal the portable result; the texels come in by plain loads.
#include <immintrin.h>

#include "bake/kernels/core_sum.h"
#include "common/cpu.h"

namespace glowsift::bake {

GLOWSIFT_AVX2_BEGIN

namespace {

struct Lanes {
  __m256 r, g, b;
};

__m256 select(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }
__m256i select(__m256 mask, __m256i yes, __m256i no) {
  return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(no), _mm256_castsi256_ps(yes), mask));
}

__m256 load(const std::vector<float>& v, size_t k) { return _mm256_loadu_ps(v.data() + k); }
__m256i loadInts(const std::vector<int32_t>& v, size_t k) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.data() + k));
}

__m256 lerp(__m256 a, __m256 b, __m256 t) { return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t)); }

Lanes lerp(const Lanes& a, const Lanes& b, __m256 t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}

// Two neighbouring texels of every lane, from texel `first[l]` on: lane l's
// six floats (r, g, b of one texel, then of the next) loaded as one run of
// eight and transposed, so that each channel of each texel is a register of
// the eight lanes. Plain loads: a gather costs several times as much here.
struct Pair {
  Lanes left, right;
};
Pair pairAt(const float* floats, const int32_t first[CORE_LANES]) {
  __m256 v[CORE_LANES];
  for (int l = 0; l < CORE_LANES; ++l) v[l] = _mm256_loadu_ps(floats + 3 * static_cast<int64_t>(first[l]));
  const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
  const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
  const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
  const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
  // Floats 0 and 4, 1 and 5, 2 and 6, 3 and 7 of lanes 0-3 and of lanes 4-7.
  const __m256 a0 = _mm256_shuffle_ps(t0, t2, 0x44), a1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 a2 = _mm256_shuffle_ps(t1, t3, 0x44), a3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 b0 = _mm256_shuffle_ps(t4, t6, 0x44), b1 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 b2 = _mm256_shuffle_ps(t5, t7, 0x44), b3 = _mm256_shuffle_ps(t5, t7, 0xEE);
  return {{_mm256_permute2f128_ps(a0, b0, 0x20), _mm256_permute2f128_ps(a1, b1, 0x20),
           _mm256_permute2f128_ps(a2, b2, 0x20)},
          {_mm256_permute2f128_ps(a3, b3, 0x20), _mm256_permute2f128_ps(a0, b0, 0x31),
           _mm256_permute2f128_ps(a1, b1, 0x31)}};
}

// bilinearTap and bilinearAt of cube.h, lane by lane.
Lanes bilinear(const float* floats, __m256i face, __m256 s, __m256 t, __m256i size, __m256i stride, __m256i offset) {
  const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
  const __m256 sizes = _mm256_cvtepi32_ps(size);
  const __m256 x = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(s, one), half), sizes), half);
  const __m256 y = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(t, one), half), sizes), half);
  const __m256i minusOne = _mm256_set1_epi32(-1), ones = _mm256_set1_epi32(1);
  const __m256i last = _mm256_sub_epi32(size, ones);
  __m256i j0 = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(x, one)), ones);
  __m256i i0 = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(y, one)), ones);
  j0 = _mm256_min_epi32(_mm256_max_epi32(j0, minusOne), last);
  i0 = _mm256_min_epi32(_mm256_max_epi32(i0, minusOne), last);
  const __m256 tx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(j0));
  const __m256 ty = _mm256_sub_ps(y, _mm256_cvtepi32_ps(i0));
  const __m256i row = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(face, stride), i0), ones);
  const __m256i first =
      _mm256_add_epi32(offset, _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(row, stride), j0), ones));
  alignas(32) int32_t upperRow[CORE_LANES], lowerRow[CORE_LANES];
  _mm256_store_si256(reinterpret_cast<__m256i*>(upperRow), first);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lowerRow), _mm256_add_epi32(first, stride));
  const Pair upper = pairAt(floats, upperRow), lower = pairAt(floats, lowerRow);
  return lerp(lerp(upper.left, upper.right, tx), lerp(lower.left, lower.right, tx), ty);
}

// Each lobe's lanes plus the block's light v times its weights.
void accumulate(const CoreSamples& c, size_t k, const Lanes& v, Lanes* sum, size_t lobes) {
  for (size_t m = 0; m < lobes; ++m) {
    const __m256 w = load(c.weights[m], k);
    sum[m] = {_mm256_add_ps(sum[m].r, _mm256_mul_ps(v.r, w)), _mm256_add_ps(sum[m].g, _mm256_mul_ps(v.g, w)),
              _mm256_add_ps(sum[m].b, _mm256_mul_ps(v.b, w))};
  }
}

}  // namespace

void coreSumAvx2(const CoreSamples& c, const Rgb* texels, const Frame& f, Vec3 n, Rgb* sums) {
  const size_t lobes = c.weights.size();
  const float* floats = &texels[0].r;
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  const __m256 tx = _mm256_set1_ps(f.t.x), ty = _mm256_set1_ps(f.t.y), tz = _mm256_set1_ps(f.t.z);
  const __m256 bx = _mm256_set1_ps(f.b.x), by = _mm256_set1_ps(f.b.y), bz = _mm256_set1_ps(f.b.z);
  const __m256 nx = _mm256_set1_ps(n.x), ny = _mm256_set1_ps(n.y), nz = _mm256_set1_ps(n.z);
  Lanes sum[MAX_SHARED_LEVELS];
  for (Lanes& lanes : sum) lanes = {zero, zero, zero};
  for (size_t k = 0; k < c.count(); k += CORE_LANES) {
    const __m256 sx = load(c.x, k), sy = load(c.y, k), sz = load(c.z, k);
    const __m256 dx = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(tx, sx), _mm256_mul_ps(bx, sy)), _mm256_mul_ps(nx, sz));
    const __m256 dy = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ty, sx), _mm256_mul_ps(by, sy)), _mm256_mul_ps(ny, sz));
    const __m256 dz = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(tz, sx), _mm256_mul_ps(bz, sy)), _mm256_mul_ps(nz, sz));
    // facePoint of cube.h.
    const __m256 ax = _mm256_andnot_ps(signBit, dx), ay = _mm256_andnot_ps(signBit, dy),
                 az = _mm256_andnot_ps(signBit, dz);
    const __m256 xMajor = _mm256_and_ps(_mm256_cmp_ps(ax, ay, _CMP_GE_OQ), _mm256_cmp_ps(ax, az, _CMP_GE_OQ));
    const __m256 yMajor = _mm256_andnot_ps(xMajor, _mm256_cmp_ps(ay, az, _CMP_GE_OQ));
    const __m256 major = select(xMajor, ax, select(yMajor, ay, az));
    const __m256 inverse = _mm256_div_ps(one, major);
    const __m256 positive =
        select(xMajor, _mm256_cmp_ps(dx, zero, _CMP_GT_OQ),
               select(yMajor, _mm256_cmp_ps(dy, zero, _CMP_GT_OQ), _mm256_cmp_ps(dz, zero, _CMP_GT_OQ)));
    const __m256i face = _mm256_add_epi32(
        select(xMajor, _mm256_set1_epi32(0), select(yMajor, _mm256_set1_epi32(2), _mm256_set1_epi32(4))),
        select(positive, _mm256_set1_epi32(0), _mm256_set1_epi32(1)));
    const __m256 minusDx = _mm256_xor_ps(dx, signBit), minusDy = _mm256_xor_ps(dy, signBit),
                 minusDz = _mm256_xor_ps(dz, signBit);
    const __m256 s = select(xMajor, select(positive, minusDz, dz), select(yMajor, dx, select(positive, dx, minusDx)));
    const __m256 t = select(yMajor, select(positive, dz, minusDz), minusDy);
    const __m256 fs = _mm256_mul_ps(s, inverse), ft = _mm256_mul_ps(t, inverse);
    const Lanes lower = bilinear(floats, face, fs, ft, loadInts(c.lowerSize, k), loadInts(c.lowerStride, k),
                                 loadInts(c.lowerOffset, k));
    // Cells on a whole lod read one level twice; with finite texels (the
    // bake's are) the blend gives back the lower read, so a block of them
    // skips the second read (the sums' bits are the same, a -0 included).
    const __m256 blend = load(c.blend, k);
    if (_mm256_movemask_ps(_mm256_cmp_ps(blend, zero, _CMP_EQ_OQ)) == 0xFF) {
      accumulate(c, k, lower, sum, lobes);
      continue;
    }
    const Lanes upper = bilinear(floats, face, fs, ft, loadInts(c.upperSize, k), loadInts(c.upperStride, k),
                                 loadInts(c.upperOffset, k));
    accumulate(c, k, lerp(lower, upper, blend), sum, lobes);
  }
  for (size_t m = 0; m < lobes; ++m) {
    alignas(32) float r[CORE_LANES], g[CORE_LANES], b[CORE_LANES];
    _mm256_store_ps(r, sum[m].r), _mm256_store_ps(g, sum[m].g), _mm256_store_ps(b, sum[m].b);
    sums[m] = {0, 0, 0};
    for (int l = 0; l < CORE_LANES; ++l) sums[m].r += r[l], sums[m].g += g[l], sums[m].b += b[l];
  }
}

GLOWSIFT_AVX2_END

}  // namespace glowsift::bake

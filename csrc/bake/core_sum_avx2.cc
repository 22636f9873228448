// coreSum in AVX2 registers: each lane repeats the portable form's sequence
// exactly (the same float products and sums in the same order, selects where
// it selects, truncating conversions, integer clamps), with no FMA, so each
// lane's bits equal the portable result; the texels come in by gathers.
#include <immintrin.h>

#include "bake/core_sum.h"

namespace glowsift::bake {

// Everything below runs only where avx2Supported() said yes.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// Eight colours, one register a channel.
struct Lanes {
  __m256 r, g, b;
};

// blendv picks its second operand where the mask's sign bit is set, hence `yes` after `no`. The
// masks come from comparisons, so a lane is all ones or all zeros.
__m256 select(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }
// The casts only relabel the bits; no integer is converted to float.
__m256i select(__m256 mask, __m256i yes, __m256i no) {
  return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(no), _mm256_castsi256_ps(yes), mask));
}

// Unaligned, since a std::vector<float> promises no 32-byte alignment. Eight values from k stay in
// bounds because CoreSamples pads its arrays.
__m256 load(const std::vector<float>& v, size_t k) { return _mm256_loadu_ps(v.data() + k); }
__m256i loadInts(const std::vector<int32_t>& v, size_t k) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.data() + k));
}

// Product and sum stay separate operations; a fused one would round once instead of twice and
// change the bits.
__m256 lerp(__m256 a, __m256 b, __m256 t) { return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t)); }

Lanes lerp(const Lanes& a, const Lanes& b, __m256 t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}

// The texels at `index` (in texels from the pyramid's first).
Lanes gather(const float* floats, __m256i index) {
  // A texel is three packed floats, so texel 5 starts at float 15. The gathers scale by 4 bytes,
  // and 3 * index has to fit in 32 bits.
  const __m256i at = _mm256_mullo_epi32(index, _mm256_set1_epi32(3));
  return {_mm256_i32gather_ps(floats, at, 4), _mm256_i32gather_ps(floats + 1, at, 4),
          _mm256_i32gather_ps(floats + 2, at, 4)};
}

// bilinearTap and bilinearAt of cube.h, lane by lane.
Lanes bilinear(const float* floats, __m256i face, __m256 s, __m256 t, __m256i size, __m256i stride, __m256i offset) {
  const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
  const __m256 sizes = _mm256_cvtepi32_ps(size);
  // Maps s from [-1, 1] to texel units with centres on whole numbers: for size 4, -1 gives -0.5
  // and 1 gives 3.5.
  const __m256 x = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(s, one), half), sizes), half);
  const __m256 y = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(t, one), half), sizes), half);
  const __m256i minusOne = _mm256_set1_epi32(-1), ones = _mm256_set1_epi32(1);
  const __m256i last = _mm256_sub_epi32(size, ones);
  // Truncation rounds towards zero, so 1 is added before and taken off after to get the floor for
  // x >= -1: -0.5 becomes 0.5, then 0, then -1.
  __m256i j0 = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(x, one)), ones);
  __m256i i0 = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(y, one)), ones);
  // Limits the first tap to -1 .. size - 1, so its neighbour is at most `size`. Both ends are
  // border texels next to the face.
  j0 = _mm256_min_epi32(_mm256_max_epi32(j0, minusOne), last);
  i0 = _mm256_min_epi32(_mm256_max_epi32(i0, minusOne), last);
  const __m256 tx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(j0));
  const __m256 ty = _mm256_sub_ps(y, _mm256_cvtepi32_ps(i0));
  // The added ones shift past the border, so tap -1 becomes row or column 0 of the stored face.
  // Face 2 with stride 6 and i0 = j0 = -1 gives row 12 and texel offset + 72.
  const __m256i row = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(face, stride), i0), ones);
  const __m256i first =
      _mm256_add_epi32(offset, _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(row, stride), j0), ones));
  const Lanes q0 = gather(floats, first);
  const Lanes q1 = gather(floats, _mm256_add_epi32(first, ones));
  const Lanes q2 = gather(floats, _mm256_add_epi32(first, stride));
  const Lanes q3 = gather(floats, _mm256_add_epi32(_mm256_add_epi32(first, stride), ones));
  return lerp(lerp(q0, q1, tx), lerp(q2, q3, tx), ty);
}

}  // namespace

// Handles CORE_LANES cells a turn and needs count() to be a multiple of that, which the padding
// ensures. There may be at most MAX_SHARED_LEVELS lobes, the size of the array of sums.
void coreSumAvx2(const CoreSamples& c, const Rgb* texels, const Frame& f, Vec3 n, Rgb* sums) {
  const size_t lobes = c.weights.size();
  const float* floats = &texels[0].r;
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  // Only the sign bit is set: andnot with it gives the absolute value, xor the negation.
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  const __m256 tx = _mm256_set1_ps(f.t.x), ty = _mm256_set1_ps(f.t.y), tz = _mm256_set1_ps(f.t.z);
  const __m256 bx = _mm256_set1_ps(f.b.x), by = _mm256_set1_ps(f.b.y), bz = _mm256_set1_ps(f.b.z);
  const __m256 nx = _mm256_set1_ps(n.x), ny = _mm256_set1_ps(n.y), nz = _mm256_set1_ps(n.z);
  Lanes sum[MAX_SHARED_LEVELS];
  for (Lanes& lanes : sum) lanes = {zero, zero, zero};
  for (size_t k = 0; k < c.count(); k += CORE_LANES) {
    const __m256 sx = load(c.x, k), sy = load(c.y, k), sz = load(c.z, k);
    // Tangent and bitangent terms are added first, then the normal's, as in coreSum. Another
    // grouping could change the last bit.
    const __m256 dx = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(tx, sx), _mm256_mul_ps(bx, sy)), _mm256_mul_ps(nx, sz));
    const __m256 dy = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ty, sx), _mm256_mul_ps(by, sy)), _mm256_mul_ps(ny, sz));
    const __m256 dz = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(tz, sx), _mm256_mul_ps(bz, sy)), _mm256_mul_ps(nz, sz));
    // facePoint of cube.h.
    const __m256 ax = _mm256_andnot_ps(signBit, dx), ay = _mm256_andnot_ps(signBit, dy),
                 az = _mm256_andnot_ps(signBit, dz);
    // Ties go to x, then y, then z. The >= matters on cube edges, where it decides which face is
    // read.
    const __m256 xMajor = _mm256_and_ps(_mm256_cmp_ps(ax, ay, _CMP_GE_OQ), _mm256_cmp_ps(ax, az, _CMP_GE_OQ));
    const __m256 yMajor = _mm256_andnot_ps(xMajor, _mm256_cmp_ps(ay, az, _CMP_GE_OQ));
    const __m256 major = select(xMajor, ax, select(yMajor, ay, az));
    const __m256 inverse = _mm256_div_ps(one, major);
    const __m256 positive =
        select(xMajor, _mm256_cmp_ps(dx, zero, _CMP_GT_OQ),
               select(yMajor, _mm256_cmp_ps(dy, zero, _CMP_GT_OQ), _mm256_cmp_ps(dz, zero, _CMP_GT_OQ)));
    // Two faces an axis, the positive one first: a direction along -y gives 2 + 1 = 3.
    const __m256i face = _mm256_add_epi32(
        select(xMajor, _mm256_set1_epi32(0), select(yMajor, _mm256_set1_epi32(2), _mm256_set1_epi32(4))),
        select(positive, _mm256_set1_epi32(0), _mm256_set1_epi32(1)));
    const __m256 minusDx = _mm256_xor_ps(dx, signBit), minusDy = _mm256_xor_ps(dy, signBit),
                 minusDz = _mm256_xor_ps(dz, signBit);
    // For (0.6, 0, -0.8) z is major and negative: face 5, s = -0.6 and t = 0, and dividing by 0.8
    // gives fs = -0.75.
    const __m256 s = select(xMajor, select(positive, minusDz, dz), select(yMajor, dx, select(positive, dx, minusDx)));
    const __m256 t = select(yMajor, select(positive, dz, minusDz), minusDy);
    const __m256 fs = _mm256_mul_ps(s, inverse), ft = _mm256_mul_ps(t, inverse);
    // Both levels share face, s and t; only size, stride and offset differ.
    const Lanes lower = bilinear(floats, face, fs, ft, loadInts(c.lowerSize, k), loadInts(c.lowerStride, k),
                                 loadInts(c.lowerOffset, k));
    const Lanes upper = bilinear(floats, face, fs, ft, loadInts(c.upperSize, k), loadInts(c.upperStride, k),
                                 loadInts(c.upperOffset, k));
    const Lanes v = lerp(lower, upper, load(c.blend, k));
    for (size_t m = 0; m < lobes; ++m) {
      const __m256 w = load(c.weights[m], k);
      sum[m] = {_mm256_add_ps(sum[m].r, _mm256_mul_ps(v.r, w)), _mm256_add_ps(sum[m].g, _mm256_mul_ps(v.g, w)),
                _mm256_add_ps(sum[m].b, _mm256_mul_ps(v.b, w))};
    }
  }
  for (size_t m = 0; m < lobes; ++m) {
    // _mm256_store_ps faults on an address that is not 32-byte aligned.
    alignas(32) float r[CORE_LANES], g[CORE_LANES], b[CORE_LANES];
    _mm256_store_ps(r, sum[m].r), _mm256_store_ps(g, sum[m].g), _mm256_store_ps(b, sum[m].b);
    sums[m] = {0, 0, 0};
    // Added one lane after another from zero, not by horizontal adds: float addition is not
    // associative, and the portable form sums in this order.
    for (int l = 0; l < CORE_LANES; ++l) sums[m].r += r[l], sums[m].g += g[l], sums[m].b += b[l];
  }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace glowsift::bake

#pragma once
// The real SH basis of bands 0 to 2. Its normalisations serve the exports'
// SH and the bake's alike: Y00 = C0; Y1m = C1 times x, y or z; Y2m = C2
// times xy, yz or xz, C20 (3z^2 - 1) and C22 (x^2 - y^2).
namespace glowsift {

inline constexpr double SH_C0 = 0.28209479177387814;
inline constexpr double SH_C1 = 0.4886025119029199;
inline constexpr double SH_C2 = 1.0925484305920792;
inline constexpr double SH_C20 = 0.31539156525252005;
inline constexpr double SH_C22 = 0.5462742152960396;

// The nine values at the unit direction (x, y, z) in the order and axes of
// three.js's SphericalHarmonics3, as the bake gives its coefficients:
// Y00; Y1-1 ~ y, Y10 ~ z, Y11 ~ x; Y2-2 ~ xy, Y2-1 ~ yz, Y20 ~ 3z^2 - 1,
// Y21 ~ xz, Y22 ~ x^2 - y^2. (The exports keep their own order and frame,
// csrc/sh.)
inline void shBasis9(double x, double y, double z, double out[9]) {
  out[0] = SH_C0;
  out[1] = SH_C1 * y;
  out[2] = SH_C1 * z;
  out[3] = SH_C1 * x;
  out[4] = SH_C2 * x * y;
  out[5] = SH_C2 * y * z;
  out[6] = SH_C20 * (3.0 * z * z - 1.0);
  out[7] = SH_C2 * x * z;
  out[8] = SH_C22 * (x * x - y * y);
}

// The nine normalisations in that order, for a renderer to evaluate the
// sum itself.
inline constexpr double SH_FACTORS[9] = {SH_C0, SH_C1, SH_C1, SH_C1, SH_C2, SH_C2, SH_C20, SH_C2, SH_C22};

// What the clamped cosine over pi does to each band, in that order: E / pi's
// coefficients are the radiance's times 1, 2/3 and 1/4 by band.
inline constexpr double SH_COSINE_BANDS[9] = {1.0, 2.0 / 3, 2.0 / 3, 2.0 / 3, 0.25, 0.25, 0.25, 0.25, 0.25};

}  // namespace glowsift

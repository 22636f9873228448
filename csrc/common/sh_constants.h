#pragma once
// The normalisations of the real SH basis of bands 0 to 2, for the exports'
// SH and the bake's alike: Y00 = C0; Y1m = C1 times x, y or z; Y2m = C2
// times xy, yz or xz, C20 (3z^2 - 1) and C22 (x^2 - y^2).
namespace glowsift {

inline constexpr double SH_C0 = 0.28209479177387814;
inline constexpr double SH_C1 = 0.4886025119029199;
inline constexpr double SH_C2 = 1.0925484305920792;
inline constexpr double SH_C20 = 0.31539156525252005;
inline constexpr double SH_C22 = 0.5462742152960396;

}  // namespace glowsift

#pragma once
// GGX (Trowbridge-Reitz), named once for float lanes and double sums alike:
// each caller folds alpha^2 - 1 and alpha^2 / pi in its own precision, and
// the same expression then gives each of them the bits it had.

namespace glowsift {

// The denominator of D at n.h^2 = (1 + c) / 2, the half vector of light at
// cosine c from the reflection with the view along the normal (n = v):
// n.h^2 (alpha^2 - 1) + 1.
template <class T>
T ggxDenominator(T c, T a2m1) {
  return (T(1) + c) * T(0.5) * a2m1 + T(1);
}

// The split-sum kernel there, K(c) = D(h) (n.l) = alpha^2 c / (pi
// denominator^2), for c >= 0, as `scale` c / denominator^2 with `scale`
// alpha^2 / pi (times any normaliser).
template <class T>
T ggxKernelAt(T c, T a2m1, T scale) {
  const T denominator = ggxDenominator(c, a2m1);
  return scale * c / (denominator * denominator);
}

// cos^2 of the half vector's angle from the normal drawn by GGX's inverse
// CDF at xi in [0, 1): (1 - xi) / ((alpha^2 - 1) xi + 1).
template <class T>
T ggxSampledCos2(T xi, T a2) {
  return (T(1) - xi) / ((a2 - T(1)) * xi + T(1));
}

}  // namespace glowsift

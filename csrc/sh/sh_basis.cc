/*
 * Evaluates one real spherical harmonic of bands 0 to 2 by turning the angles into a unit vector
 * and applying that basis function's polynomial.
 */
#include "sh/sh_basis.h"

#include <cmath>

namespace glowsift {

double shBasis(int32_t l, int32_t m, double theta, double phi, Reporter& reporter) {
  const double s = std::sin(theta);
  const double x = std::cos(phi) * s;
  const double y = std::sin(phi) * s;
  const double z = std::cos(theta);
  switch (l) {
    case 0:
      return SH_C0;
    case 1:
      switch (m) {
        // In band 1, order -1 goes with x and order 1 with y.
        case -1:
          return x * SH_C1;
        case 0:
          return z * SH_C1;
        case 1:
          return y * SH_C1;
      }
      reporter.note({MessageId::SH_BAND_1_ORDER});
      return 0.0;
    case 2:
      switch (m) {
        case -2:
          return (x * SH_C2) * y;
        case -1:
          return (y * SH_C2) * z;
        case 0:
          // At the pole z is 1, which gives 2 * SH_C20.
          return ((z * 3.0) * z - 1.0) * SH_C20;
        case 1:
          return (x * SH_C2) * z;
        case 2:
          return (x * x - y * y) * SH_C22;
      }
      reporter.note({MessageId::SH_BAND_2_ORDER});
      return 0.0;
  }
  reporter.note({MessageId::SH_BAND});
  return 0.0;
}

}  // namespace glowsift

#include "bake/kernels/dfg.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/ggx.h"
#include "common/parallel.h"
#include "common/sampling.h"
#include "common/types.h"

namespace glowsift::bake {
namespace {

// A GGX half vector around +Z; its y never enters, since v lies in the x-z plane.
struct HalfVector {
  double x, z;
};

// Height-correlated Smith visibility G / (4 n.l n.v) for GGX (Heitz 2014).
double visibility(double nv, double nl, double a2) {
  const double v = nl * std::sqrt(nv * nv * (1.0 - a2) + a2);
  const double l = nv * std::sqrt(nl * nl * (1.0 - a2) + a2);
  return 0.5 / (v + l);
}

}  // namespace

// With f = D Vis F and F = F0 + (1 - F0) Fc, Fc = (1 - v.h)^5:
//   integral f (n.l) dl = F0 A + B, A = integral D Vis (1 - Fc) (n.l) dl,
//   B = integral D Vis Fc (n.l) dl.
// Half vectors are drawn from D(h)(n.h); l = reflect(-v, h) then has the
// pdf D (n.h) / (4 v.h), so each sample adds Vis (n.l) 4 (v.h) / (n.h),
// times (1 - Fc) to A and Fc to B, and the sums are divided by the count.
Status dfgTable(int32_t size, int samples, float* table, Reporter& reporter) {
  const auto tableRow = [&](int32_t row, int32_t begin, int32_t end) {
    const double roughness = (row + 0.5) / size;
    const double alpha = roughness * roughness, a2 = alpha * alpha;
    // The half vectors depend on the roughness alone: drawn once per row.
    std::vector<HalfVector> halves(samples);
    for (int k = 0; k < samples; ++k) {
      const double phi = 2.0 * PI_DOUBLE * (k + 0.5) / samples;
      const double xi = radicalInverse(static_cast<uint32_t>(k));
      const double cos2 = ggxSampledCos2(xi, a2);
      halves[k] = {std::sqrt(1.0 - cos2) * std::cos(phi), std::sqrt(cos2)};
    }
    for (int32_t column = begin; column < end; ++column) {
      const double nv = (column + 0.5) / size;
      const double v[3] = {std::sqrt(1.0 - nv * nv), 0.0, nv};
      double a = 0.0, b = 0.0;
      for (const HalfVector& h : halves) {
        const double vh = v[0] * h.x + v[2] * h.z;
        const double nh = h.z;
        const double nl = 2.0 * vh * h.z - v[2];
        if (nl <= 0.0 || vh <= 0.0) continue;
        const double g = visibility(nv, nl, a2) * nl * 4.0 * vh / nh;
        const double m = 1.0 - vh, fc = (m * m) * (m * m) * m;
        a += (1.0 - fc) * g;
        b += fc * g;
      }
      table[2 * (static_cast<int64_t>(row) * size + column)] = static_cast<float>(a / samples);
      table[2 * (static_cast<int64_t>(row) * size + column) + 1] = static_cast<float>(b / samples);
    }
  };
  return forEachRowOf(size, size, size, tableRow, reporter, RowReports::NONE) ? Status::done() : Status::cancelled();
}

namespace {
// The table as float bits, made by scripts/dfg_table.cc from dfgTable above.
constexpr uint32_t SHIPPED[2 * DFG_SIZE * DFG_SIZE] = {
#include "bake/kernels/dfg_table.inc"
};
}  // namespace

std::vector<float> shippedDfgTable() {
  std::vector<float> table(std::size(SHIPPED));
  std::memcpy(table.data(), SHIPPED, sizeof SHIPPED);
  return table;
}

}  // namespace glowsift::bake

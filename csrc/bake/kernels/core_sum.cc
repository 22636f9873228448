/*
 * Lays out the cells of GGX lobe cores in padded lanes and sums them around a given normal.
 * Building CoreSamples settles each cell's pyramid levels and blend once, so coreSum only turns
 * directions, reads texels and accumulates. The texels passed to coreSum must come from the
 * pyramid the samples were built with, since the stored offsets index into it.
 */
#include "bake/kernels/core_sum.h"

#include <algorithm>
#include <cmath>

namespace glowsift::bake {

Frame frameAround(Vec3 n) {
  // Taking the sign of n.z keeps |sign + n.z| at least 1, so the division holds even at n.z = -1,
  // where a = 0.5.
  const float sign = std::copysign(1.0f, n.z);
  const float a = -1.0f / (sign + n.z);
  const float b = n.x * n.y * a;
  return {{1.0f + sign * n.x * n.x * a, sign * b, -sign * n.x}, {b, sign + n.y * n.y * a, -n.y}};
}

CoreSamples::CoreSamples(const std::vector<LobeCell>& cells, const std::vector<std::vector<float>>& lobeWeights,
                         const CubePyramid& pyramid) {
  // Rounds up to whole blocks: 9 cells give 16 / 8 * 8 = 16 entries.
  const size_t padded = (cells.size() + CORE_LANES - 1) / CORE_LANES * CORE_LANES;
  for (auto* v : {&x, &y, &z, &blend}) v->assign(padded, 0.0f);
  for (auto* v : {&lowerSize, &lowerStride, &lowerOffset, &upperSize, &upperStride, &upperOffset}) v->assign(padded, 0);
  for (const std::vector<float>& w : lobeWeights) {
    weights.push_back(w);
    weights.back().resize(padded, 0.0f);
  }
  const float top = static_cast<float>(pyramid.levels() - 1);
  for (size_t k = 0; k < padded; ++k) {
    // Padding still gets a real direction and level, because its texels are read too; only its
    // zero weight drops it.
    const LobeCell c = k < cells.size() ? cells[k] : LobeCell{{0.0f, 0.0f, 1.0f}, 0.0f, 1.0, 0.0};
    const float lod = std::clamp(c.lod, 0.0f, top);
    const int lower = static_cast<int>(lod);
    const float t = lod - static_cast<float>(lower);
    // A lod clamped to the top has t = 0, so lower + 1 never passes the last level. A lod of 2.25
    // blends levels 2 and 3 by 0.25.
    const int upper = t > 0.0f ? lower + 1 : lower;
    x[k] = c.l.x, y[k] = c.l.y, z[k] = c.l.z, blend[k] = t;
    const CubePyramid::Level& a = pyramid.level(lower);
    const CubePyramid::Level& b = pyramid.level(upper);
    lowerSize[k] = a.size, lowerStride[k] = a.stride, lowerOffset[k] = static_cast<int32_t>(a.offset);
    upperSize[k] = b.size, upperStride[k] = b.stride, upperOffset[k] = static_cast<int32_t>(b.offset);
  }
}

void coreSum(const CoreSamples& c, const Rgb* texels, const Frame& f, Vec3 n, Rgb* sums) {
  const size_t lobes = c.weights.size();
  // The lobe count must not exceed MAX_SHARED_LEVELS, the rows held here.
  float r[MAX_SHARED_LEVELS][CORE_LANES] = {}, g[MAX_SHARED_LEVELS][CORE_LANES] = {},
        b[MAX_SHARED_LEVELS][CORE_LANES] = {};
  const auto level = [&](const FacePoint& p, int32_t size, int32_t stride, int32_t offset) {
    return bilinearAt(texels + offset, stride, bilinearTap(p, size, stride));
  };
  for (size_t k = 0; k < c.count(); k += CORE_LANES) {
    for (int l = 0; l < CORE_LANES; ++l) {
      const size_t q = k + l;
      const Vec3 d{f.t.x * c.x[q] + f.b.x * c.y[q] + n.x * c.z[q], f.t.y * c.x[q] + f.b.y * c.y[q] + n.y * c.z[q],
                   f.t.z * c.x[q] + f.b.z * c.y[q] + n.z * c.z[q]};
      const FacePoint p = facePoint(d);
      const Rgb lower = level(p, c.lowerSize[q], c.lowerStride[q], c.lowerOffset[q]);
      const Rgb upper = level(p, c.upperSize[q], c.upperStride[q], c.upperOffset[q]);
      const Rgb v = lerp(lower, upper, c.blend[q]);
      for (size_t m = 0; m < lobes; ++m) {
        const float w = c.weights[m][q];
        r[m][l] += v.r * w, g[m][l] += v.g * w, b[m][l] += v.b * w;
      }
    }
  }
  for (size_t m = 0; m < lobes; ++m) {
    sums[m] = {0, 0, 0};
    // Float addition depends on order, so changing this one would break bit equality with
    // coreSumAvx2.
    for (int l = 0; l < CORE_LANES; ++l) sums[m].r += r[m][l], sums[m].g += g[m][l], sums[m].b += b[m][l];
  }
}

}  // namespace glowsift::bake

/*
 * Plans the mip sizes and roughnesses of two renderers' cube chains, and turns float faces into
 * their texel order and RGBD bytes. The chain functions only compute a schedule; the layout and
 * packing functions work on texels the caller supplies and keep no state between calls. Layout
 * reads source texels while it writes, so `out` must not overlap `faces`.
 */
#include "bake/encodings/engine_chains.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "bake/geometry/cube.h"

namespace glowsift::bake {

std::vector<ChainLevel> threeChain(int32_t size) {
  // The bit width less 1 is floor(log2(size)): 256 gives maxLod 5, mips 256 to 8.
  const int maxLod = std::max(0, static_cast<int>(std::bit_width(static_cast<uint32_t>(size))) - 1 - 3);
  std::vector<ChainLevel> chain;
  for (int l = 0; l <= maxLod; ++l) {
    // A single mip has maxLod 0, and l / maxLod would be 0 / 0.
    const double roughness = maxLod > 0 ? 1.0 - std::sqrt(1.0 - static_cast<double>(l) / maxLod) : 0.0;
    chain.push_back({size >> l, static_cast<float>(roughness)});
  }
  return chain;
}

std::vector<ChainLevel> babylonChain(int32_t size) {
  std::vector<ChainLevel> chain;
  for (int l = 0; (size >> l) >= 1; ++l) {
    // Mip 0 is set apart because the formula would give it 1 / size, not a mirror. Roughness can
    // pass 1: size 256 at l = 8 gives alpha 4, roughness 2.
    const double alpha = l == 0 ? 0.0 : std::exp2(l / double{BABYLON_LOD_SCALE}) / size;
    chain.push_back({size >> l, static_cast<float>(std::sqrt(alpha))});
  }
  return chain;
}

void laidOutFace(const Rgb* faces, int32_t size, const FaceLayout& l, Rgb* out) {
  const auto at = [size](bool flip, int32_t k) { return flip ? size - 1 - k : k; };
  const Rgb* from = faces + static_cast<size_t>(l.from) * size * size;
  for (int32_t i = 0; i < size; ++i)
    for (int32_t j = 0; j < size; ++j) {
      // The flips act on source indices, after the transpose.
      const int32_t row = at(l.flipRows, l.transpose ? j : i), column = at(l.flipColumns, l.transpose ? i : j);
      *out++ = from[static_cast<size_t>(row) * size + column];
    }
}

void laidOutCube(const Rgb* faces, int32_t size, const FaceLayout layout[6], Rgb* out) {
  for (int face = 0; face < FACES; ++face)
    laidOutFace(faces, size, layout[face], out + static_cast<size_t>(face) * size * size);
}

UninitializedVector<uint8_t> rgbdTexels(const Rgb* texels, int64_t count) {
  UninitializedVector<uint8_t> bytes(4 * static_cast<size_t>(count));
  uint8_t* out = bytes.data();
  const auto gamma = [](float c, float d) {
    const double scaled = static_cast<double>(c) * d;
    if (!(scaled > 0.0)) return uint8_t{0};  // 0, negative or NaN
    return static_cast<uint8_t>(std::lround(255.0 * std::pow(std::min(scaled, 1.0), 1.0 / 2.2)));
  };
  for (int64_t i = 0; i < count; ++i) {
    const Rgb& c = texels[i];
    // The 1e-7 keeps black from dividing by zero.
    const float largest = std::max({c.r, c.g, c.b, 1e-7f});
    // An infinite channel takes the smallest divisor; a NaN one reads as 0.
    const float divisor = largest > 0.0f ? std::clamp(std::floor(255.0f / largest), 1.0f, 255.0f) : 255.0f;
    // Rounding the divisor down keeps largest * d within 1: 4 gives 63, and 4 * 63 / 255 = 0.988.
    const float d = divisor / 255.0f;
    *out++ = gamma(c.r, d);
    *out++ = gamma(c.g, d);
    *out++ = gamma(c.b, d);
    *out++ = static_cast<uint8_t>(divisor);
  }
  return bytes;
}

}  // namespace glowsift::bake

#pragma once
// The prefiltered cubes two web renderers load as they are, each sampled by
// its own roughness-per-mip schedule: three.js's PMREM and Babylon.js's
// .env. Each mip is baked at the roughness its renderer reads it at.
#include <cstdint>
#include <vector>

#include "common/allocate.h"
#include "common/types.h"

namespace glowsift::bake {

struct ChainLevel {
  int32_t size;
  float roughness;  // GGX alpha = roughness^2
};

// three.js: mips from `size` down to 8 x 8 (maxLod = log2(size) - 3), mip l
// at roughness 1 - sqrt(1 - l / maxLod), which its shader inverts as
// maxLod r (2 - r). A face under 8 texels keeps that one mip.
std::vector<ChainLevel> threeChain(int32_t size);

// Babylon.js: mips from `size` down to 1 x 1, mip l (l > 0) at GGX alpha
// 2^(l / 0.8) / size, which its shader inverts as 0.8 log2(size alpha);
// past alpha 1 (the last two mips) only grazing rough reflections read it.
inline constexpr float BABYLON_LOD_SCALE = 0.8f;
std::vector<ChainLevel> babylonChain(int32_t size);

// Where a face of another renderer's cube comes from: the bake's face
// `from`, its texel (row i, column j) read at (j, i) when `transpose`, then
// the row and the column mirrored when asked.
struct FaceLayout {
  int from;
  bool transpose, flipRows, flipColumns;
};

// `faces` (size a face, the bake's orientation) laid out by `layout`, a face each.
void laidOutCube(const Rgb* faces, int32_t size, const FaceLayout layout[6], Rgb* out);
// One face of that: the face `layout` says, laid out as it says.
void laidOutFace(const Rgb* faces, int32_t size, const FaceLayout& layout, Rgb* out);

// Babylon.js's .env faces, so that once its loader has uploaded them (each
// image upside down) its cube shows each direction where its HDRCubeTexture
// of the same panorama does: its sampling direction q is the bake's
// (q.z, q.y, q.x), a left-handed mirror.
inline constexpr FaceLayout BABYLON_FACES[6] = {
    {4, false, true, true}, {5, false, true, true}, {2, true, false, true},
    {3, true, true, false}, {0, false, true, true}, {1, false, true, true},
};

// One face as RGBD, 4 bytes a texel, as Babylon.js decodes it: rgb =
// (c d)^(1 / 2.2) in 8 bits, d = floor(min(255 / max(c), 255)) / 255 (at
// least 1 / 255), so a texel holds up to 255.
UninitializedVector<uint8_t> rgbdTexels(const Rgb* texels, int64_t count);

}  // namespace glowsift::bake

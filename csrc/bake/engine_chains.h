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

// The cube `faces` (size a face, the bake's orientation) as another renderer
// lays it out: its face f, texel (x, y), holds the bake's texel in the
// direction its own face direction has once every axis is multiplied by
// `axes` (each +1 or -1).
void mirroredCube(const Rgb* faces, int32_t size, Vec3 axes, Rgb* out);

// Babylon.js's axes: its left-handed world is the bake's with z negated.
inline constexpr Vec3 BABYLON_AXES{1.0f, 1.0f, -1.0f};

// One face as RGBD, 4 bytes a texel, as Babylon.js decodes it: rgb =
// (c d)^(1 / 2.2) in 8 bits, d = floor(min(255 / max(c), 255)) / 255 (at
// least 1 / 255), so a texel holds up to 255.
UninitializedVector<uint8_t> rgbdTexels(const Rgb* texels, int64_t count);

}  // namespace glowsift::bake

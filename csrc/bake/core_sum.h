#pragma once
// The core of a GGX lobe summed at one texel: its samples read trilinearly
// from the source pyramid, eight at a time. Two forms with the same
// arithmetic, lane by lane: a portable one, and one in AVX2 registers with
// gathers for the pyramid's texels; both give the same bits.
#include <cstdint>
#include <vector>

#include "bake/cube.h"
#include "bake/specular.h"
#include "common/cpu.h"

namespace glowsift::bake {

inline constexpr int CORE_LANES = 8;

// An orthonormal frame around the unit normal n (Duff et al., branchless).
struct Frame {
  Vec3 t, b;
};
Frame frameAround(Vec3 n);

// The samples in lanes, each with the two pyramid levels its lod falls
// between (the same one twice on a whole lod, so that the blend reads
// nothing else) and the blend between them; the last block padded with
// samples of no weight. Offsets count texels from the pyramid's first.
struct CoreSamples {
  std::vector<float> x, y, z, weight, blend;
  std::vector<int32_t> lowerSize, lowerStride, lowerOffset, upperSize, upperStride, upperOffset;

  CoreSamples(const std::vector<LobeSample>& lobe, const CubePyramid& pyramid);
  size_t count() const { return x.size(); }
};

// sum over samples of L(l) w, L read trilinearly along l, each sample's
// direction turned into the frame (f, n); lane sums added in lane order.
Rgb coreSum(const CoreSamples& samples, const Rgb* texels, const Frame& f, Vec3 n);
// Only where avx2Supported() (common/cpu.h) says so.
Rgb coreSumAvx2(const CoreSamples& samples, const Rgb* texels, const Frame& f, Vec3 n);

}  // namespace glowsift::bake

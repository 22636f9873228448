#pragma once
// The cores of GGX lobes summed at one texel: their cells read trilinearly
// from the source pyramid, eight at a time, once for every lobe. Two forms with the same
// arithmetic, lane by lane: a portable one, and one in AVX2 registers; both
// give the same bits.
#include <cstdint>
#include <vector>

#include "bake/geometry/cube.h"
#include "bake/kernels/specular.h"
#include "common/cpu.h"

namespace glowsift::bake {

inline constexpr int CORE_LANES = 8;

// An orthonormal frame around the unit normal n (Duff et al., branchless).
struct Frame {
  Vec3 t, b;
};
Frame frameAround(Vec3 n);

// The cells in lanes, each with the two pyramid levels its lod falls
// between (the same one twice on a whole lod, so that the blend reads
// nothing else) and the blend between them, and one set of weights a lobe
// (MAX_SHARED_LEVELS at most); the last block padded with cells of no
// weight. Offsets count texels from the pyramid's first.
struct CoreSamples {
  std::vector<float> x, y, z, blend;
  std::vector<std::vector<float>> weights;
  std::vector<int32_t> lowerSize, lowerStride, lowerOffset, upperSize, upperStride, upperOffset;

  CoreSamples(const std::vector<LobeCell>& cells, const std::vector<std::vector<float>>& lobeWeights,
              const CubePyramid& pyramid);
  size_t count() const { return x.size(); }
};

// sums[k] = sum over cells of L(l) w_k, L read trilinearly along l, each
// cell's direction turned into the frame (f, n), for every lobe k; each
// lobe's lane sums added in lane order.
void coreSum(const CoreSamples& samples, const Rgb* texels, const Frame& f, Vec3 n, Rgb* sums);
// Only where avx2Supported() (common/cpu.h) says so.
void coreSumAvx2(const CoreSamples& samples, const Rgb* texels, const Frame& f, Vec3 n, Rgb* sums);

}  // namespace glowsift::bake

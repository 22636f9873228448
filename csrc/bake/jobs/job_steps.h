#pragma once
// What the bake's jobs share: steps with their labels, costs and work, run
// in order with progress as one count over the whole; the files' texels
// encoded in pieces.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bake/jobs/job.h"
#include "common/parallel.h"

namespace glowsift::bake {

using Work = std::function<Status(Reporter&)>;
struct Step {
  BakeStep about;
  Work work;
};

// Runs `steps` in order until one does not end done; the reporter hears
// row r of rows as r / rows of the whole cost done, and each step's wall
// time in milliseconds is appended to `milliseconds`.
Status runSteps(const std::vector<Step>& steps, std::vector<double>& milliseconds, Reporter& reporter);

// The labels and costs of `steps`.
std::vector<BakeStep> stepsAbout(std::vector<Step> steps);

// "what W x H".
std::string sizeLabel(const char* what, int32_t width, int32_t height);
// "CHAIN level K (roughness R)", R to two places.
std::string levelLabel(const char* chain, int level, float roughness);

// A piece of the encoding: its work, told where its loops run, and its size
// in texels. Pieces of POOLED_PIECE texels or more whose work spreads over
// the pool run one after another over it; the rest all at once, a piece a
// thread and the largest first, since a call to the pool costs more than a
// small piece's work.
struct Piece {
  int64_t texels;
  std::function<void(Spread)> work;
  bool pools = true;  // whether `work` runs its loops over the pool when told to
};
inline constexpr int64_t POOLED_PIECE = 1 << 20;
void runPieces(const std::vector<Piece>& pieces);

// The pieces that write a width x height lat-long map's preview tile and
// its RGBE scanlines into `out`.
Piece tilePiece(const Rgb* map, int32_t width, int32_t height, Bytes& out);
Piece scanlinesPiece(const Rgb* map, int32_t width, int32_t height, Bytes& out);
// The piece that packs `count` texels as `type` into `out` (packedTexels).
Piece packedPiece(const Rgb* texels, int64_t count, ChannelType type, Bytes& out, int64_t& saturated);
// A mip of a renderer's chain: `size` a face, six faces in the bake's order
// and orientation (the KTX / GL one).
struct ChainCube {
  int32_t size;
  const Rgb* faces;
};
// The pieces that encode both renderers' chains: three.js's mips as `type`
// into t.threeLevels (the values clamped counted in `saturated`, one a mip),
// Babylon.js's faces laid out for it as RGBD into t.babylonFaces and, with
// them, the `irradiance` cube (size 0: none) into t.babylonIrradiance.
void chainPieces(const std::vector<ChainCube>& three, const std::vector<ChainCube>& babylon, ChainCube irradiance,
                 ChannelType type, EncodedTexels& t, std::vector<int64_t>& saturated, std::vector<Piece>& pieces);
// The split-sum table's texels as dfg.ktx2 holds them (RG half).
Bytes packedDfg(const std::vector<float>& table, Spread spread);

// A width x height lat-long map as a preview tile (preview.h).
Bytes tileOf(const Rgb* map, int32_t width, int32_t height, Spread spread);
// RGB texels as `type` (RGBA when half or float); `saturated` set to the
// values clamped.
Bytes packedTexels(const Rgb* texels, int64_t count, ChannelType type, int64_t& saturated, Spread spread);

}  // namespace glowsift::bake

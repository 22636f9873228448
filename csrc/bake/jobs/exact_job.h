#pragma once
// The exact bake as one job: the six exports' operations chained as they
// always were (their numbers to the bit, nothing of the bake's own kernels
// in the maps), on the pool, with the files' texels encoded as the default
// bake's are. The containers around those bytes are the caller's.
#include <cstdint>
#include <vector>

#include "bake/jobs/job.h"

namespace glowsift::bake {

struct ExactSettings {
  int32_t size = 512;           // the working lat-long width: the input halved down to it
  int levels = 6;               // prefiltered levels, each half the one before, roughness k / (levels - 1)
  int32_t irradianceSize = 64;  // the irradiance map's width: the working map halved down to it
  ChannelType format = ChannelType::HALF;
  bool files = true;
  bool threeChain = true, babylonChain = true;  // with files: each renderer's chain
};

struct LatLongMap {
  int32_t width = 0, height = 0;
  Texels texels;
};

// The six faces getCubmap makes of a map, in its order (+X, +Z, -X, -Z, +Y,
// -Y), one after another.
struct ExportCube {
  int level = 0;
  int32_t size = 0;
  Texels faces;
};

struct ExactResult {
  // The compact sources a directional light stands in for (lights.h): listed only.
  std::vector<CompactSource> lights;
  LatLongMap working;
  std::vector<LatLongMap> levels;
  LatLongMap irradiance;
  float coefficients[27] = {}, matrices[48] = {};
  LatLongMap reconstruction;  // the working map rebuilt from the matrices
  // The levels and the irradiance map whose face size (width / 4) getCubmap takes.
  std::vector<ExportCube> specularCubes;
  ExportCube irradianceCube;  // size 0: none
  // The chains of three.js and Babylon.js (engine_chains.h) when the files
  // are made and the working map has a face size getCubmap takes: each mip
  // past the mirror the exports' prefilter of the halving 4 x its face size
  // wide (at least 8) at its roughness, getCubmap's faces of that, halved
  // down to mips under 8, in KTX order; mip 0 is the specular cube of level 0.
  std::vector<BakedMap> threeLevels, babylonLevels;
  std::vector<float> dfg;
  // levelScanlines, irradianceScanlines, specularLevels (the specular cubes
  // in KTX face order), irradianceLevel, dfgLevel and the preview's tiles:
  // the working map, every level, the irradiance, the reconstruction.
  EncodedTexels texels;
  std::vector<double> stepMilliseconds;
};

// A halving the plan cannot make, a side being odd: of the input down to
// the working size, of level `level` from the one before, or down to the
// irradiance size; and the size that would be halved.
enum class HalvingChain : uint8_t { NONE, WORKING, LEVEL, IRRADIANCE };
struct OddHalving {
  HalvingChain chain = HalvingChain::NONE;
  int level = 0;
  int32_t width = 0, height = 0;
};

// The sizes of the maps the plan makes for a width x height input (of no
// use when `odd` names a halving).
struct MapSize {
  int32_t width = 0, height = 0;
};
struct ExactSizes {
  MapSize working, irradiance;
  std::vector<MapSize> levels;
  int32_t chainFace = 0;  // the renderers' chains' face size; 0: none
  OddHalving odd;
};
ExactSizes exactSizes(int32_t width, int32_t height, const ExactSettings& settings);

// The face size getCubmap takes for a map `width` wide (width / 4, when it
// is one of its sizes), or 0.
int32_t exportFaceSize(int32_t width);

// The steps bakeExact runs for a width x height panorama, in order.
std::vector<BakeStep> exactSteps(int32_t width, int32_t height, const ExactSettings& settings);

// Runs the exact bake; refused when exactOddHalving names a halving.
// Progress as bake() reports it.
Status bakeExact(const Panorama& panorama, const ExactSettings& settings, ExactResult& result, Reporter& reporter);

}  // namespace glowsift::bake

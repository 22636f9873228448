#pragma once
// The default bake as one job: a panorama in; the specular chain, the
// irradiance cube, SH9, the split-sum DFG table, lat-long maps of the levels
// and, for files, their texels encoded (RGBE scanlines, KTX2 texel bytes,
// preview tiles) out. The containers around those bytes are the caller's.
#include <cstdint>
#include <string>
#include <vector>

#include "bake/encodings/texels.h"
#include "bake/sources/sources.h"
#include "common/allocate.h"
#include "common/report.h"
#include "common/types.h"

namespace glowsift::bake {

struct BakeSettings {
  int32_t size = 256;  // the cube's face size, a power of two
  int levels = 6;      // specular levels, roughness k / (levels - 1)
  int samples = 512;   // cells of the polar grid that takes a narrow lobe's core
  ChannelType format = ChannelType::HALF;
  bool splitSun = false;                        // leave the compact sources to the renderer's lights
  bool files = true;                            // encode the texels of the files
  bool threeChain = true, babylonChain = true;  // with files: each renderer's chain
  // The specular levels past the mirror, and the lat-long maps of every
  // level: a bake whose files hold neither filters neither (their maps
  // are left empty).
  bool levelsPastMirror = true, latLongMaps = true;
};

// The irradiance cube's face size.
inline constexpr int32_t IRRADIANCE_FACE = 32;

using Texels = UninitializedVector<Rgb>;
using Bytes = UninitializedVector<uint8_t>;

// A cube level and its lat-long map (4 size x 2 size).
struct BakedMap {
  int32_t size = 0;
  float roughness = 0.0f;
  Texels faces, latLong;
};

// The texels of the files, each ready for its container.
struct EncodedTexels {
  std::vector<Bytes> levelScanlines;     // specular_K.hdr
  Bytes irradianceScanlines;             // irradiance.hdr
  std::vector<Bytes> specularLevels;     // specular.ktx2, a mip each
  Bytes irradianceLevel, dfgLevel;       // irradiance.ktx2, dfg.ktx2 (RG half)
  std::vector<Bytes> threeLevels;        // pmrem.ktx2, a mip each
  std::vector<Bytes> babylonFaces;       // environment.env: RGBD PNG files, mip m face f at 6 m + f
  std::vector<Bytes> babylonIrradiance;  // environment.env's irradiance cube: six RGBD PNG files, or none
  int32_t babylonIrradianceSize = 0;     // its face size
  int64_t specularSaturated = 0, irradianceSaturated = 0, threeSaturated = 0;
  // preview.png: the input, every level, the irradiance, the SH irradiance.
  std::vector<Bytes> previewTiles;
};

struct BakeResult {
  // The compact sources, all handled exactly, and those of them handed to
  // the renderer as directional lights (lights.h): taken out of the maps in
  // a split bake, listed in any.
  std::vector<CompactSource> sources, lights;
  std::vector<BakedMap> levels;  // level 0: the resampled cube, the sources added back
  BakedMap irradiance;           // E / pi
  // The chains of three.js and Babylon.js (engine_chains.h), made for the
  // files only; their mip 0, a mirror, is levels[0] and holds no faces of its own.
  std::vector<BakedMap> threeLevels, babylonLevels;
  float shRadiance[27] = {}, shIrradiance[27] = {};
  std::vector<float> dfg;  // the shared table (dfg.h)
  EncodedTexels texels;
  // How long each step of bakeSteps took, in milliseconds of wall time.
  std::vector<double> stepMilliseconds;
};

// A step of the job: what progress calls it and its rough cost in
// nanoseconds on one thread, so that the fraction done moves with time.
struct BakeStep {
  std::string label;
  double cost;
};

// The steps `bake` runs for a width x height panorama, in order.
std::vector<BakeStep> bakeSteps(int32_t width, int32_t height, const BakeSettings& settings);

// Runs the whole bake. The reporter hears progress as one row count over
// the job: row r of rows means r / rows of the cost of bakeSteps done.
Status bake(const Panorama& panorama, const BakeSettings& settings, BakeResult& result, Reporter& reporter);

}  // namespace glowsift::bake

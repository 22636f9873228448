#include "bake/jobs/job.h"

#include "bake/jobs/job_steps.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include "bake/encodings/engine_chains.h"
#include "bake/encodings/preview.h"
#include "bake/encodings/rgbe.h"
#include "bake/geometry/cube_cells.h"
#include "bake/geometry/latlong.h"
#include "bake/geometry/resample.h"
#include "bake/kernels/core_sum.h"
#include "bake/kernels/dfg.h"
#include "bake/kernels/diffuse.h"
#include "bake/kernels/specular.h"
#include "bake/sources/lights.h"
#include "bake/sources/sources_sum.h"
#include "common/types.h"

namespace glowsift::bake {
namespace {

// Rough nanoseconds per unit of work on one thread: per lookup (resample,
// specular, lat-long), per texel (sources, mips, SH, encoding), per cell
// walked (irradiance).
constexpr double COST_LOOKUP = 60, COST_SOURCES = 5, COST_MIP = 5, COST_SH = 20, COST_CELL = 4, COST_ENCODE = 10;
// What each further level of a shared GGX pass adds to the first's cost.
constexpr double COST_SHARED = 0.25;
// Band 2 is far coarser than a 64 x 64 face: its projection from that mip
// differs from the full cube's in the fifth digit, at a sixteenth of the cost.
constexpr int32_t SH_SOURCE = 64;
// The finest cells (cube_cells.h), 0.7 degrees a texel: the irradiance's
// walks open the cells its horizon crosses down to them, where a cell moves
// its light by at most half its width.
constexpr int32_t CELLS_FINEST = 128;
// The SH irradiance tile of the preview, as a lat-long map.
constexpr int32_t SH_TILE_WIDTH = 128;

struct Job {
  const Panorama& panorama;
  const BakeSettings& settings;
  BakeResult& result;
  // The resampled cube and its mips, level k N / 2^k a face down to 1, and
  // the same bordered for the specular levels' lookups.
  std::vector<Texels> pyramid;
  std::unique_ptr<CubePyramid> bordered;
  std::unique_ptr<CubeCells> cells;

  // The sources whose light the kernels' outputs get back: all of them, or
  // in a split bake those no light stands in for.
  std::vector<CompactSource> addedBack;
  // The bright texels no source's cap holds, always added back.
  std::vector<SourceTexel> scattered;
  BinCache bins;
  bool addsBack() const { return !addedBack.empty() || !scattered.empty(); }
  std::vector<const Rgb*> pyramidLevels() const {
    std::vector<const Rgb*> levels;
    for (const auto& level : pyramid) levels.push_back(level.data());
    return levels;
  }
  const Texels& mipOfSize(int32_t size) const { return pyramid[std::countr_zero(uint32_t(settings.size / size))]; }
};

Texels emptyCube(int32_t size) { return Texels(static_cast<size_t>(FACES) * size * size); }

// The plain SH sum of the irradiance coefficients over a lat-long map: E / pi.
Texels shLatLong(const float coefficients[27], int32_t width, int32_t height) {
  Texels map(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const Vec3 d = panoramaDirection(x + 0.5, y + 0.5, width, height);
      double basis[9];
      shBasis9(d.x, d.y, d.z, basis);
      double sum[3] = {};
      for (int k = 0; k < 9; ++k)
        for (int c = 0; c < 3; ++c) sum[c] += coefficients[3 * k + c] * basis[k];
      map[static_cast<size_t>(y) * width + x] = {static_cast<float>(sum[0]), static_cast<float>(sum[1]),
                                                 static_cast<float>(sum[2])};
    }
  return map;
}

// The texels of every file the bake writes.
void encodeFiles(Job& job) {
  BakeResult& r = job.result;
  EncodedTexels& t = r.texels;
  const ChannelType format = job.settings.format;
  const size_t levels = r.levels.size();
  t.levelScanlines.resize(levels);
  t.specularLevels.resize(levels);
  t.previewTiles.resize(levels + 3);
  std::vector<int64_t> saturated(levels, 0);
  std::vector<Piece> pieces;
  // What no file needs is not made: its texels stay empty.
  for (size_t k = 0; k < levels; ++k) {
    const BakedMap& level = r.levels[k];
    if (!level.faces.empty())
      pieces.push_back(packedPiece(level.faces.data(), static_cast<int64_t>(level.faces.size()), format,
                                   t.specularLevels[k], saturated[k]));
    if (level.latLong.empty()) continue;
    pieces.push_back(scanlinesPiece(level.latLong.data(), 4 * level.size, 2 * level.size, t.levelScanlines[k]));
    pieces.push_back(tilePiece(level.latLong.data(), 4 * level.size, 2 * level.size, t.previewTiles[k + 1]));
  }
  // Both chains' mip 0, the mirror, is level 0.
  const auto cubesOf = [&r](const std::vector<BakedMap>& chain) {
    std::vector<ChainCube> cubes;
    for (size_t m = 0; m < chain.size(); ++m)
      cubes.push_back({chain[m].size, (m == 0 ? r.levels[0] : chain[m]).faces.data()});
    return cubes;
  };
  std::vector<int64_t> threeSaturated;
  chainPieces(cubesOf(r.threeLevels), cubesOf(r.babylonLevels), {IRRADIANCE_FACE, r.irradiance.faces.data()}, format, t,
              threeSaturated, pieces);
  pieces.push_back({0, [&](Spread spread) {
                      t.irradianceLevel = packedTexels(r.irradiance.faces.data(), r.irradiance.faces.size(), format,
                                                       t.irradianceSaturated, spread);
                      t.dfgLevel = packedDfg(r.dfg, spread);
                    }});
  const Texels sh = job.settings.latLongMaps ? shLatLong(r.shIrradiance, SH_TILE_WIDTH, SH_TILE_WIDTH / 2) : Texels(0);
  if (job.settings.latLongMaps) {
    pieces.push_back(
        scanlinesPiece(r.irradiance.latLong.data(), 4 * IRRADIANCE_FACE, 2 * IRRADIANCE_FACE, t.irradianceScanlines));
    pieces.push_back(tilePiece(job.panorama.texels, job.panorama.width, job.panorama.height, t.previewTiles[0]));
    pieces.push_back(
        tilePiece(r.irradiance.latLong.data(), 4 * IRRADIANCE_FACE, 2 * IRRADIANCE_FACE, t.previewTiles[levels + 1]));
    pieces.push_back(tilePiece(sh.data(), SH_TILE_WIDTH, SH_TILE_WIDTH / 2, t.previewTiles[levels + 2]));
  }
  runPieces(pieces);
  for (int64_t n : saturated) t.specularSaturated += n;
  for (int64_t n : threeSaturated) t.threeSaturated += n;
}

// GGX maps of one size, filtered from the bake's pyramid in one call, each
// with the compact sources added back by the same kernel.
Status filteredMaps(Job& job, const std::vector<BakedMap*>& maps, int samples, int32_t sourceSize,
                    Evaluation evaluation, Reporter& rep) {
  std::vector<GgxTarget> targets;
  for (BakedMap* map : maps) {
    map->faces = emptyCube(map->size);
    targets.push_back({map->roughness, map->faces.data()});
  }
  const Status filtered = filterSpecular(job.pyramidLevels(), *job.bordered, sourceSize, targets, samples,
                                         maps[0]->size, rep, job.cells.get(), evaluation);
  if (!filtered.ok() || !job.addsBack()) return filtered;
  for (BakedMap* map : maps) {
    const Status added = addSources(job.panorama, job.addedBack, SourceKernel::GGX, map->roughness, map->size,
                                    map->faces.data(), rep, job.bins);
    if (!added.ok()) return added;
    const Status scattered =
        addScattered(job.scattered, SourceKernel::GGX, map->roughness, map->size, map->faces.data(), rep, job.bins);
    if (!scattered.ok()) return scattered;
  }
  return Status::done();
}

// A GGX map to bake, its step's label and whether a renderer's chain holds it.
struct GgxMap {
  BakedMap* map;
  std::string label;
  bool chain;
};

// The maps in steps: those of one size that sample their lobes' cores share
// a step (they read the same samples), the specular levels apart from the
// chains' (which are evaluated by bands), the rest one step each, in the
// order of the sizes as they first come.
std::vector<std::vector<GgxMap>> ggxGroups(const std::vector<GgxMap>& maps, const BakeSettings& settings) {
  std::vector<std::vector<GgxMap>> groups;
  struct Shared {
    int32_t size;
    bool chain;
    size_t group;
  };
  std::vector<Shared> sharedGroups;
  for (const GgxMap& m : maps) {
    if (!samplesCore(m.map->roughness, settings.size, m.map->size, settings.samples)) {
      groups.push_back({m});
      continue;
    }
    const auto found = std::find_if(sharedGroups.begin(), sharedGroups.end(), [&](const Shared& shared) {
      return shared.size == m.map->size && shared.chain == m.chain && groups[shared.group].size() < MAX_SHARED_LEVELS;
    });
    if (found != sharedGroups.end()) {
      groups[found->group].push_back(m);
    } else {
      sharedGroups.push_back({m.map->size, m.chain, groups.size()});
      groups.push_back({m});
    }
  }
  return groups;
}

// The bake's steps, each with its label, cost and work; `job` is only read
// when the work runs.
std::vector<Step> plan(int32_t width, int32_t height, const BakeSettings& settings, Job& job) {
  std::vector<Step> steps;
  const auto step = [&](std::string label, double cost, Work work) {
    steps.push_back({{std::move(label), cost}, std::move(work)});
  };
  const int32_t N = settings.size;
  const double faceTexels = 6.0 * N * N;
  BakeResult& r = job.result;
  step("compact sources", COST_SOURCES * width * height, [&job, &settings](Reporter&) {
    BakeResult& found = job.result;
    found.sources = findSources(job.panorama, job.scattered);
    // Taken out of the cube by exact overlaps only: a quadrature would leave some behind.
    if (!resamplesExactly(job.panorama.width)) job.scattered.clear();
    const std::vector<bool> directional =
        directionalLights(job.panorama, found.sources, sharpestRoughness(settings.levels));
    for (size_t k = 0; k < found.sources.size(); ++k) {
      if (directional[k]) found.lights.push_back(found.sources[k]);
      if (!directional[k] || !settings.splitSun) job.addedBack.push_back(found.sources[k]);
    }
    return Status::done();
  });
  const double perTexel = std::pow(std::max(1.0, std::ceil(2.0 * width / (4.0 * N))), 2);
  step(sizeLabel("resample to a cube of", N, N), COST_LOOKUP * faceTexels * perTexel, [&job, &r, N](Reporter& rep) {
    job.pyramid.push_back(emptyCube(N));
    // Level 0 is the whole panorama's cube; the pyramid's, without the
    // sources, unless none is taken out: then the same cube, handed over
    // once nothing reads the pyramid any more.
    if (job.addsBack()) r.levels[0].faces = emptyCube(N);
    const std::vector<CompactSource> none;
    const Status resampled =
        cubeFromPanorama(job.panorama, r.sources, job.settings.splitSun ? r.lights : none, N, job.pyramid[0].data(),
                         job.addsBack() ? r.levels[0].faces.data() : nullptr, rep);
    if (resampled.ok()) subtractFootprints(job.panorama, job.scattered, N, job.pyramid[0].data());
    return resampled;
  });
  step("cube mips", COST_MIP * faceTexels, [&job, N](Reporter& rep) {
    for (int32_t size = N; size > 1; size /= 2) {
      job.pyramid.push_back(emptyCube(size / 2));
      const auto& finer = job.pyramid[job.pyramid.size() - 2];
      const Status halved = downsampleCube(finer.data(), size, job.pyramid.back().data(), rep);
      if (!halved.ok()) return halved;
    }
    job.bordered = std::make_unique<CubePyramid>(job.pyramidLevels(), N);
    job.cells = std::make_unique<CubeCells>(job.pyramidLevels(), N, std::min(N, CELLS_FINEST));
    return Status::done();
  });
  // Every GGX map past the mirrors: the specular levels, then each
  // renderer's chain, whose mip 0 is levels[0].
  std::vector<GgxMap> ggx;
  const auto ggxMap = [&](BakedMap& map, int32_t size, float roughness, std::string label, bool chain) {
    map.size = size;
    map.roughness = roughness;
    if (!label.empty()) ggx.push_back({&map, std::move(label), chain});
  };
  r.levels.resize(settings.levels);
  for (int k = 0; k < settings.levels; ++k) {
    const float roughness = specularRoughness(k, settings.levels);
    ggxMap(r.levels[k], N >> k, roughness,
           k == 0 || !settings.levelsPastMirror ? "" : levelLabel("specular", k, roughness), false);
  }
  const auto chain = [&](const char* renderer, const std::vector<ChainLevel>& levels, std::vector<BakedMap>& maps) {
    maps.resize(levels.size());
    for (size_t m = 0; m < levels.size(); ++m)
      ggxMap(maps[m], levels[m].size, levels[m].roughness,
             m == 0 ? "" : levelLabel(renderer, static_cast<int>(m), levels[m].roughness), true);
  };
  // Only the files hold the chains.
  if (settings.files && settings.threeChain) chain("three.js PMREM", threeChain(N), r.threeLevels);
  if (settings.files && settings.babylonChain) chain("Babylon.js environment", babylonChain(N), r.babylonLevels);
  for (const std::vector<GgxMap>& group : ggxGroups(ggx, settings)) {
    std::string label;
    std::vector<BakedMap*> maps;
    const Evaluation evaluation = group[0].chain ? Evaluation::BANDED : Evaluation::WHOLE;
    for (const GgxMap& m : group) {
      label += (label.empty() ? "" : ", ") + m.label;
      maps.push_back(m.map);
    }
    // A shared pass costs its lookups once and each level's sums.
    const int32_t size = group[0].map->size;
    const double cost =
        COST_LOOKUP * 8 * 6.0 * size * size * settings.samples * (1.0 + COST_SHARED * (maps.size() - 1));
    step(label, cost, [&job, maps, &settings, N, evaluation](Reporter& rep) {
      return filteredMaps(job, maps, settings.samples, N, evaluation, rep);
    });
  }
  const int32_t shSize = std::min(N, SH_SOURCE);
  step("spherical harmonics", COST_SH * 6.0 * shSize * shSize, [&job, &r, shSize](Reporter&) {
    projectSH9(job.mipOfSize(shSize).data(), shSize, r.shRadiance);
    if (job.addsBack()) addSourcesSH9(job.panorama, job.addedBack, r.shRadiance, job.bins);
    addScatteredSH9(job.scattered, r.shRadiance, job.bins);
    irradianceSH9(r.shRadiance, r.shIrradiance);
    return Status::done();
  });
  // The walks of the irradiance open cells down to a face of this size.
  const int32_t finest = std::min(N, CELLS_FINEST);
  const double walked = 6.0 * IRRADIANCE_FACE * IRRADIANCE_FACE * (6 * 64 + 24.0 * finest);
  step(sizeLabel("irradiance cube", IRRADIANCE_FACE, IRRADIANCE_FACE), COST_CELL * walked, [&job, &r](Reporter& rep) {
    r.irradiance.size = IRRADIANCE_FACE;
    r.irradiance.faces = emptyCube(IRRADIANCE_FACE);
    const Status summed = irradianceCube(*job.cells, IRRADIANCE_FACE, r.irradiance.faces.data(), rep);
    if (!summed.ok() || !job.addsBack()) return summed;
    const Status added = addSources(job.panorama, job.addedBack, SourceKernel::COSINE, 0.0f, IRRADIANCE_FACE,
                                    r.irradiance.faces.data(), rep, job.bins);
    if (!added.ok()) return added;
    return addScattered(job.scattered, SourceKernel::COSINE, 0.0f, IRRADIANCE_FACE, r.irradiance.faces.data(), rep,
                        job.bins);
  });
  // Nothing reads the pyramid after this.
  step("hand over the cube", 0.0, [&job, &r](Reporter&) {
    if (!job.addsBack()) r.levels[0].faces = std::move(job.pyramid[0]);
    job.pyramid.clear();
    job.bordered.reset();
    job.cells.reset();
    return Status::done();
  });
  const auto latLong = [&](BakedMap& map, int32_t size) {
    step(sizeLabel("lat-long", 4 * size, 2 * size), COST_LOOKUP * 8.0 * size * size, [&map, size](Reporter& rep) {
      map.latLong.resize(8 * static_cast<size_t>(size) * size);
      return latLongFromCube(map.faces.data(), size, 4 * size, 2 * size, map.latLong.data(), rep);
    });
  };
  if (settings.latLongMaps) {
    for (size_t k = 0; k < r.levels.size(); ++k)
      if (k == 0 || settings.levelsPastMirror) latLong(r.levels[k], r.levels[k].size);
    latLong(r.irradiance, IRRADIANCE_FACE);
  }
  if (settings.files) {
    double texels = 0;
    for (const BakedMap& level : r.levels) texels += 14.0 * level.size * level.size;
    step("encode texels", COST_ENCODE * (texels + width * height / 64.0), [&job](Reporter&) {
      encodeFiles(job);
      return Status::done();
    });
  }
  return steps;
}

}  // namespace

std::vector<BakeStep> bakeSteps(int32_t width, int32_t height, const BakeSettings& settings) {
  const Panorama none{nullptr, width, height};
  BakeResult unused;
  Job job{none, settings, unused, {}, nullptr, nullptr, {}, {}, {}};
  return stepsAbout(plan(width, height, settings, job));
}

Status bake(const Panorama& panorama, const BakeSettings& settings, BakeResult& result, Reporter& reporter) {
  result.dfg = shippedDfgTable();
  Job job{panorama, settings, result, {}, nullptr, nullptr, {}, {}, {}};
  return runSteps(plan(panorama.width, panorama.height, settings, job), result.stepMilliseconds, reporter);
}

}  // namespace glowsift::bake

/*
 * Turns a lat-long panorama into prefiltered specular maps, an irradiance map, spherical
 * harmonics, cube faces and encoded texels by running the exported filter operations as a list of
 * steps. chainOf works on sizes alone and decides which halved maps are needed and which results
 * can share one. plan turns that into labelled, costed closures over one Exact job, which holds
 * the intermediate maps. bakeExact runs the closures in list order, so halvings come before the
 * filters that read them and encoding comes last. exactSizes and exactSteps go through the same
 * planning without touching a texel.
 */
#include "bake/jobs/exact_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "bake/encodings/engine_chains.h"
#include "bake/encodings/preview.h"
#include "bake/encodings/rgbe.h"
#include "bake/jobs/job_steps.h"
#include "bake/kernels/dfg.h"
#include "bake/kernels/specular.h"
#include "bake/sources/lights.h"
#include "common/cube_faces.h"
#include "filters/cube_face.h"
#include "filters/irradiance.h"
#include "filters/prefilter_specular.h"
#include "filters/reduce_level.h"
#include "sh/calc_sh9.h"

namespace glowsift::bake {
namespace {

// Rough nanoseconds per unit of work on one thread: per texel (prefilter,
// getCubmap, calcSH9, nextlevel, sources, encoding) or per texel pair
// (prefilterDiff).
constexpr double COST_HALVE = 1, COST_PREFILTER = 40000, COST_PAIR = 0.5, COST_SH = 25, COST_FACE = 40,
                 COST_SOURCES = 5, COST_ENCODE = 10;

// One span type serves for reading and writing, hence the const_cast: a span of a map that must
// stay unchanged may only go to an operation as its input. The size is an int32_t, so a larger
// byte count is held at INT32_MAX instead of wrapping to a negative number.
BufferSpan spanOf(const Texels& texels) {
  const size_t bytes = texels.size() * sizeof(Rgb);
  return {const_cast<Rgb*>(texels.data()), bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes)};
}

// The width is widened before the multiplication, so the texel count is not computed in 32 bits.
LatLongMap emptyLatLongMap(int32_t width, int32_t height) {
  return {width, height, Texels(static_cast<size_t>(width) * height)};
}

// The chain of maps the plan halves, as sizes first: which map each step
// reads and writes, by index into `maps`.
struct Halving {
  size_t from, to;
};
// Each halving appends one size and one Halving together, so halvings[i] writes map i + 1 and
// reads a map with a lower index. Running the halvings in list order therefore finds each input
// already made.
struct ExactPlan {
  std::vector<std::pair<int32_t, int32_t>> sizes;  // maps[0] is the input
  std::vector<Halving> halvings;
  size_t working = 0, irradianceSource = 0;
  std::vector<size_t> levelSources;  // the unfiltered map of each level
  OddHalving odd;
  // The renderers' chains: the working map's face size (0: no chains) and
  // the map each face size of 8 or more is prefiltered from.
  int32_t chainFace = 0;
  // Keyed by face size: chainFace and its halves down to 8. Mips smaller than 8 have no key and
  // use the entry of 8.
  std::map<int32_t, size_t> chainSources;
};

// Adds to `plan` the halvings the renderers' chains read, or leaves it as it
// is, with no chains, when one would meet an odd side: the rest of the bake
// needs none of them.
void addChainSources(ExactPlan& plan, std::map<int32_t, size_t> byWidth) {
  // The work is done on a copy that replaces the plan only after the loop ends, so a return at an
  // odd side leaves no stray halvings behind. byWidth is a copy too, and its additions end with
  // this call.
  ExactPlan chained = plan;
  chained.chainFace = exportFaceSize(plan.sizes[plan.working].first);
  size_t from = plan.working;
  for (int32_t s = chained.chainFace; s >= 8; s /= 2) {
    if (s < chained.chainFace) {
      // A face of s texels is cut from a map 4 * s wide. With a 512-wide working map, two levels
      // and an irradiance width of 64, faces 64, 32 and 16 find the 256, 128 and 64 wide maps
      // already planned, and only face 8 adds a halving, from 64 to 32.
      const auto known = byWidth.find(4 * s);
      if (known != byWidth.end()) {
        from = known->second;
      } else {
        const auto [w, h] = chained.sizes[from];
        if (w % 2 != 0 || (h > 1 && h % 2 != 0)) return;
        chained.sizes.push_back({w / 2, std::max(1, h / 2)});
        chained.halvings.push_back({from, chained.sizes.size() - 1});
        from = chained.sizes.size() - 1;
        byWidth[w / 2] = from;
      }
    }
    chained.chainSources[s] = from;
  }
  plan = std::move(chained);
}

// Plans three runs of halvings: input to working size, working map to each level, working map to
// irradiance size. The first odd side ends the planning with `odd` set, and the indices not yet
// reached keep their defaults, so callers must test `odd` before using them.
ExactPlan chainOf(int32_t width, int32_t height, const ExactSettings& settings) {
  ExactPlan plan;
  plan.sizes.push_back({width, height});
  std::map<int32_t, size_t> byWidth;
  // Halves map `from`, or names the chain it stops in.
  const auto halve = [&](size_t from, HalvingChain chain, int level) -> bool {
    // The pair is copied, not referenced: the push_back below may move the storage of `sizes`, and
    // w is still needed after it.
    const auto [w, h] = plan.sizes[from];
    // A height of 1 stays 1 while the width goes on halving; other odd sides stop the chain. A 600
    // x 300 input with size 512 gives a 300 x 150 working map and a 150 x 75 level 1, then stops
    // at level 2 with 150 x 75 recorded in `odd`.
    if (w % 2 != 0 || (h > 1 && h % 2 != 0)) {
      plan.odd = {chain, level, w, h};
      return false;
    }
    plan.sizes.push_back({w / 2, std::max(1, h / 2)});
    plan.halvings.push_back({from, plan.sizes.size() - 1});
    byWidth[w / 2] = plan.sizes.size() - 1;
    return true;
  };
  size_t working = 0;
  // Halves until the width is no more than the setting, so the working map can be narrower than
  // asked: 2048 gives 1024, then 512, but 600 gives 300. An input already narrow enough is the
  // working map itself, index 0.
  while (plan.sizes[working].first > settings.size) {
    if (!halve(working, HalvingChain::WORKING, 0)) return plan;
    working = plan.sizes.size() - 1;
  }
  plan.working = working;
  size_t unfiltered = working;
  for (int k = 0; k < settings.levels; ++k) {
    if (k > 0) {
      if (!halve(unfiltered, HalvingChain::LEVEL, k)) return plan;
      unfiltered = plan.sizes.size() - 1;
    }
    plan.levelSources.push_back(unfiltered);
  }
  size_t small = working;
  // Maps the levels already need are reused by width, which is enough of a key because all the
  // maps descend from one input and equal widths have equal heights. With a 512-wide working map,
  // the default six levels already include the 64-wide map, so the irradiance adds no halving.
  while (plan.sizes[small].first > settings.irradianceSize) {
    const auto known = byWidth.find(plan.sizes[small].first / 2);
    if (known != byWidth.end()) {
      small = known->second;
      continue;
    }
    if (!halve(small, HalvingChain::IRRADIANCE, 0)) return plan;
    small = plan.sizes.size() - 1;
  }
  plan.irradianceSource = small;
  if (settings.files && (settings.threeChain || settings.babylonChain)) addChainSources(plan, byWidth);
  return plan;
}

// getCubmap's face and texel for KTX face f, texel (i, j), in the KTX /
// OpenGL orientation: start + i * down + j * across. It is the face that
// looks along the same axis, each of its indices running forward or
// mirrored along the axis the KTX row or column moves along.
struct KtxFace {
  int dir;
  int64_t start, down, across;
};
KtxFace ktxFaceOf(int f, int32_t n) {
  const FaceAxes& ktx = CUBE_FACES[f];
  // The search has no end test: EXPORT_FACES must hold a face for each major axis and sign in
  // CUBE_FACES.
  int dir = 0;
  while (EXPORT_FACES[dir].major != ktx.major || EXPORT_FACES[dir].majorSign != ktx.majorSign) ++dir;
  const ExportFaceAxes& exported = EXPORT_FACES[dir];
  KtxFace face{dir, 0, 0, 0};
  // The step through getCubmap's texels of one KTX step along `axis` with `sign`.
  const auto stepAlong = [&](int axis, float sign) -> int64_t {
    // An axis that is not the exported face's row axis is taken to be its column axis, so a KTX
    // face's s and t must be the two axes lying in that face.
    const bool rows = exported.rows == axis;
    const int64_t stride = rows ? n : 1;
    if ((rows ? exported.rowSign : exported.columnSign) == sign) return stride;
    // A mirrored axis starts at its far end and steps backwards. With n = 4, mirrored rows add 12
    // to the start and step by -4, reading 12, 8, 4, 0; mirrored columns add 3 and step by -1.
    // With both mirrored the two shares add up to a start of 15.
    face.start += (n - 1) * stride;
    return -stride;
  };
  face.down = stepAlong(ktx.t, ktx.tSign);
  face.across = stepAlong(ktx.s, ktx.sSign);
  return face;
}

// getCubmap's six faces as the six faces of a KTX cube map.
Texels ktxOrder(const ExportCube& cube) {
  const int32_t n = cube.size;
  const int64_t texels = static_cast<int64_t>(n) * n;
  Texels out(static_cast<size_t>(6 * texels));
  for (int f = 0; f < 6; ++f) {
    const KtxFace face = ktxFaceOf(f, n);
    const Rgb* source = cube.faces.data() + face.dir * texels;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j)
        out[f * texels + i * n + j] = source[face.start + i * face.down + j * face.across];
  }
  return out;
}

// The state the steps share. It holds references, and the steps capture the job by reference, so
// the panorama, settings, result and job must all outlive the last step run.
struct Exact {
  const Panorama& panorama;
  const ExactSettings& settings;
  ExactResult& result;
  ExactPlan plan;
  std::vector<LatLongMap> maps;  // by index of plan.sizes; maps[0] unused (the panorama)
  const Rgb* texelsOf(size_t k) const { return k == 0 ? panorama.texels : maps[k].texels.data(); }
  // Map 0 has to come from the panorama, since maps[0] is never filled; the same size limit
  // applies as in spanOf.
  BufferSpan spanOfMap(size_t k) const {
    if (k > 0) return spanOf(maps[k].texels);
    const size_t bytes = static_cast<size_t>(panorama.width) * panorama.height * sizeof(Rgb);
    return {const_cast<Rgb*>(panorama.texels), bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes)};
  }
};

// Passes on notes and stops but no rows: for an operation inside a step
// whose rows another one reports.
class RowsUnheard final : public Reporter {
 public:
  explicit RowsUnheard(Reporter& outer) : outer_(outer) {}
  void note(const Message& message) override { outer_.note(message); }
  void rowStarted(int32_t, int32_t) override {}
  bool stopRequested() const override { return outer_.stopRequested(); }

 private:
  Reporter& outer_;
};

// The map's width must have a face size, which callers check beforehand. A failure leaves the
// remaining faces unfilled and is told only through `status`, so read that before using the cube.
ExportCube cubeOf(const LatLongMap& map, int level, Reporter& reporter, Status& status) {
  ExportCube cube{level, exportFaceSize(map.width), {}};
  const int64_t texels = static_cast<int64_t>(cube.size) * cube.size;
  cube.faces.resize(static_cast<size_t>(6 * texels));
  for (int dir = 0; dir < 6 && status.ok(); ++dir) {
    const BufferSpan face{cube.faces.data() + dir * texels, static_cast<int32_t>(texels * sizeof(Rgb))};
    status = cubeFaceFromMap(spanOf(map.texels), map.width, map.height, dir, face, reporter);
  }
  return cube;
}

// Each face of `cube` halved by nextlevel.
ExportCube halvedCube(const ExportCube& cube, Reporter& reporter, Status& status) {
  const int32_t n = cube.size;
  // Faces lie one after another, so both offsets scale with their own face area: going from 8 to
  // 4, face 2 is read from texel 128 and written at texel 32.
  ExportCube half{cube.level, n / 2, Texels(static_cast<size_t>(6) * (n / 2) * (n / 2))};
  for (int dir = 0; dir < 6 && status.ok(); ++dir) {
    const BufferSpan from{const_cast<Rgb*>(cube.faces.data()) + dir * n * n, static_cast<int32_t>(n * n * sizeof(Rgb))};
    const BufferSpan to{half.faces.data() + dir * (n / 2) * (n / 2),
                        static_cast<int32_t>((n / 2) * (n / 2) * sizeof(Rgb))};
    status = reduceLevel(from, n, n, to, reporter);
  }
  return half;
}

// A mip of a renderer's chain made by the exports alone: the halving `from`
// prefiltered at the mip's roughness, getCubmap's faces of it, halved by
// nextlevel down to the mip's size (getCubmap makes none under 8).
Status chainMip(const Exact& job, size_t from, BakedMap& mip, Reporter& reporter) {
  // `mip` must already carry its size and roughness, which plan sets. For a mip of 2 texels the
  // source is 32 wide, its cube has faces of 8, and the loop halves them to 4 and then 2; for a
  // mip of 8 or more the loop has nothing to do.
  const auto [w, h] = job.plan.sizes[from];
  LatLongMap filtered = emptyLatLongMap(w, h);
  Status status = prefilterSpecular(job.spanOfMap(from), w, h, mip.roughness, spanOf(filtered.texels), reporter);
  if (!status.ok()) return status;
  // The prefilter above reports the rows of this step; the cube operations after it would
  // otherwise report rows of their own on top.
  RowsUnheard quiet(reporter);
  ExportCube cube = cubeOf(filtered, 0, quiet, status);
  while (status.ok() && cube.size > mip.size) cube = halvedCube(cube, quiet, status);
  if (status.ok()) mip.faces = ktxOrder(cube);
  return status;
}

// The texels of every file the exact bake writes.
void encodeFiles(Exact& job) {
  ExactResult& r = job.result;
  EncodedTexels& t = r.texels;
  const ChannelType format = job.settings.format;
  const size_t levels = r.levels.size();
  // These vectors get their final size before any piece is made, because the pieces keep
  // references to their elements and a later resize could move them.
  t.levelScanlines.resize(levels);
  t.specularLevels.resize(r.specularCubes.size());
  t.previewTiles.resize(levels + 3);
  std::vector<int64_t> saturated(r.specularCubes.size(), 0);
  std::vector<Piece> pieces;
  const auto tile = [&](size_t k, const LatLongMap& map) {
    pieces.push_back(tilePiece(map.texels.data(), map.width, map.height, t.previewTiles[k]));
  };
  tile(0, r.working);
  for (size_t k = 0; k < levels; ++k) {
    const LatLongMap& level = r.levels[k];
    pieces.push_back(scanlinesPiece(level.texels.data(), level.width, level.height, t.levelScanlines[k]));
    tile(k + 1, level);
  }
  // k is captured by value, since the pieces run only after this loop has finished. Each piece
  // counts into its own element of `saturated`, so pieces share no counter.
  for (size_t k = 0; k < r.specularCubes.size(); ++k)
    pieces.push_back({static_cast<int64_t>(r.specularCubes[k].faces.size()), [&, k](Spread spread) {
                        const Texels faces = ktxOrder(r.specularCubes[k]);
                        t.specularLevels[k] = packedTexels(faces.data(), faces.size(), format, saturated[k], spread);
                      }});
  // Reordered once here because both the irradiance piece and the renderers' chains read it. It
  // must live until runPieces returns, as the pieces hold pointers into it.
  const Texels irradianceFaces = r.irradianceCube.size > 0 ? ktxOrder(r.irradianceCube) : Texels();
  pieces.push_back(
      {0, [&](Spread spread) {
         encodeRgbe(r.irradiance.texels.data(), r.irradiance.width, r.irradiance.height, t.irradianceScanlines, spread);
         if (!irradianceFaces.empty())
           t.irradianceLevel =
               packedTexels(irradianceFaces.data(), irradianceFaces.size(), format, t.irradianceSaturated, spread);
         t.dfgLevel = packedDfg(r.dfg, spread);
       }});
  tile(levels + 1, r.irradiance);
  tile(levels + 2, r.reconstruction);
  // Both chains' mip 0, the mirror, is the specular cube of level 0.
  const Texels mirror = r.threeLevels.empty() ? Texels() : ktxOrder(r.specularCubes[0]);
  const auto cubesOf = [&mirror](const std::vector<BakedMap>& chain) {
    std::vector<ChainCube> cubes;
    for (size_t m = 0; m < chain.size(); ++m)
      cubes.push_back({chain[m].size, (m == 0 ? mirror : chain[m].faces).data()});
    return cubes;
  };
  std::vector<int64_t> threeSaturated;
  chainPieces(cubesOf(r.threeLevels), cubesOf(r.babylonLevels), {r.irradianceCube.size, irradianceFaces.data()}, format,
              t, threeSaturated, pieces);
  // Nothing is encoded before this call; the saturation counts can be summed only after it.
  runPieces(pieces);
  for (int64_t n : saturated) t.specularSaturated += n;
  for (int64_t n : threeSaturated) t.threeSaturated += n;
}

// Builds the list of steps and sizes the result's vectors, but allocates no texels: the maps are
// made inside the steps. An empty list means a halving met an odd side, named in job.plan.odd.
std::vector<Step> plan(int32_t width, int32_t height, Exact& job) {
  const ExactSettings& settings = job.settings;
  ExactResult& r = job.result;
  job.plan = chainOf(width, height, settings);
  std::vector<Step> steps;
  if (job.plan.odd.chain != HalvingChain::NONE) return steps;
  const auto step = [&](std::string label, double cost, Work work) {
    steps.push_back({{std::move(label), cost}, std::move(work)});
  };
  const ExactPlan& p = job.plan;
  job.maps.resize(p.sizes.size());
  step("compact sources", COST_SOURCES * width * height, [&job](Reporter&) {
    // `directional` runs parallel to `sources`. The chosen ones are only listed in the result; the
    // panorama keeps them, and the maps below are made with them in it.
    const std::vector<CompactSource> sources = findCompactSources(job.panorama);
    const std::vector<bool> directional =
        directionalLights(job.panorama, sources, sharpestRoughness(job.settings.levels));
    for (size_t k = 0; k < sources.size(); ++k)
      if (directional[k]) job.result.lights.push_back(sources[k]);
    return Status::done();
  });
  for (const Halving& h : p.halvings) {
    const int32_t w = p.sizes[h.from].first, hh = p.sizes[h.from].second;
    const int32_t tw = p.sizes[h.to].first, th = p.sizes[h.to].second;
    step(sizeLabel("halve to", tw, th), COST_HALVE * w * hh, [&job, h, w, hh, tw, th](Reporter& rep) {
      job.maps[h.to] = emptyLatLongMap(tw, th);
      return reduceLevel(job.spanOfMap(h.from), w, hh, spanOf(job.maps[h.to].texels), rep);
    });
  }
  r.levels.resize(settings.levels);
  for (int k = 0; k < settings.levels; ++k) {
    // Each level filters its unfiltered halving, not the level before it, so the blur of one level
    // does not build up in the next.
    const size_t from = p.levelSources[k];
    const int32_t w = p.sizes[from].first, h = p.sizes[from].second;
    const float roughness = specularRoughness(k, settings.levels);
    step(levelLabel("specular", k, roughness), COST_PREFILTER * w * h,
         [&job, &r, k, from, w, h, roughness](Reporter& rep) {
           r.levels[k] = emptyLatLongMap(w, h);
           return prefilterSpecular(job.spanOfMap(from), w, h, roughness, spanOf(r.levels[k].texels), rep);
         });
  }
  // prefilterDiffuse works on pairs of texels, so the cost grows with the square of the count: a
  // 64 x 32 map has 2048 texels and about 4.2 million pairs, near 2 ms at the rate above.
  const int32_t iw = p.sizes[p.irradianceSource].first, ih = p.sizes[p.irradianceSource].second;
  step(sizeLabel("irradiance", iw, ih), COST_PAIR * std::pow(static_cast<double>(iw) * ih, 2),
       [&job, &r, iw, ih](Reporter& rep) {
         r.irradiance = emptyLatLongMap(iw, ih);
         return prefilterDiffuse(job.spanOfMap(job.plan.irradianceSource), iw, ih, spanOf(r.irradiance.texels), 1.0f,
                                 rep);
       });
  const int32_t ww = p.sizes[p.working].first, wh = p.sizes[p.working].second;
  step("spherical harmonics", COST_SH * ww * wh, [&job, &r, ww, wh](Reporter& rep) {
    // calcSH9 gets one buffer that serves as both its input and its output, so it works on a copy;
    // the working map itself is read again by later steps.
    r.reconstruction = emptyLatLongMap(ww, wh);
    std::memcpy(r.reconstruction.texels.data(), job.texelsOf(job.plan.working),
                r.reconstruction.texels.size() * sizeof(Rgb));
    return calcSH9(spanOf(r.reconstruction.texels), ww, wh, {r.coefficients, sizeof r.coefficients},
                   {r.matrices, sizeof r.matrices}, rep);
  });
  for (int k = 0; k < settings.levels; ++k) {
    // Levels without a face size get no cube, so specularCubes can be shorter than levels and an
    // index into it need not be a level number; the cube's own `level` tells which one it is.
    const int32_t size = exportFaceSize(p.sizes[p.levelSources[k]].first);
    if (size == 0) continue;
    step("cube faces of level " + std::to_string(k) + " (" + std::to_string(size) + " x " + std::to_string(size) + ")",
         COST_FACE * 6.0 * size * size, [&r, k](Reporter& rep) {
           Status status = Status::done();
           r.specularCubes.push_back(cubeOf(r.levels[k], k, rep, status));
           return status;
         });
  }
  // Without a face size the cube keeps size 0, which encodeFiles tests before encoding it.
  const int32_t irradianceFace = exportFaceSize(iw);
  if (irradianceFace > 0)
    step("irradiance cube faces", COST_FACE * 6.0 * irradianceFace * irradianceFace, [&r](Reporter& rep) {
      Status status = Status::done();
      r.irradianceCube = cubeOf(r.irradiance, 0, rep, status);
      return status;
    });
  const auto chainSteps = [&](const char* renderer, const std::vector<ChainLevel>& chain, std::vector<BakedMap>& maps) {
    // Resized once, before the steps below take references to its elements; it must not be resized
    // again until they have run.
    maps.resize(chain.size());
    for (size_t m = 0; m < chain.size(); ++m) {
      maps[m].size = chain[m].size;
      maps[m].roughness = chain[m].roughness;
      if (m == 0) continue;  // the mirror: level 0's cube
      // at() throws when a size is absent, so the chain's mips of 8 or more must be chainFace
      // halved some number of times.
      const size_t from = p.chainSources.at(std::max(chain[m].size, 8));
      step(levelLabel(renderer, static_cast<int>(m), chain[m].roughness),
           COST_PREFILTER * p.sizes[from].first * p.sizes[from].second,
           [&job, &map = maps[m], from](Reporter& rep) { return chainMip(job, from, map, rep); });
    }
  };
  // chainFace is above 0 only when files are wanted and every halving the chains need could be
  // planned, so no separate test of `files` is needed here.
  if (p.chainFace > 0 && settings.threeChain) chainSteps("three.js PMREM", threeChain(p.chainFace), r.threeLevels);
  if (p.chainFace > 0 && settings.babylonChain)
    chainSteps("Babylon.js environment", babylonChain(p.chainFace), r.babylonLevels);
  // The working map: the input itself when it needs no halving.
  step("working map", 0.0, [&job, &r, ww, wh](Reporter&) {
    // This copy must be made before the encoding step, which reads r.working for the first preview
    // tile.
    r.working = emptyLatLongMap(ww, wh);
    std::memcpy(r.working.texels.data(), job.texelsOf(job.plan.working), r.working.texels.size() * sizeof(Rgb));
    return Status::done();
  });
  if (settings.files) {
    double texels = 0;
    for (int k = 0; k < settings.levels; ++k)
      texels += 2.0 * p.sizes[p.levelSources[k]].first * p.sizes[p.levelSources[k]].second;
    step("encode texels", COST_ENCODE * texels, [&job](Reporter&) {
      encodeFiles(job);
      return Status::done();
    });
  }
  return steps;
}

}  // namespace

// The remainder is tested first so that a width such as 514 gives 0 instead of being rounded down
// to the face size of 512.
int32_t exportFaceSize(int32_t width) { return width % 4 == 0 && isCubmapFaceSize(width / 4) ? width / 4 : 0; }

ExactSizes exactSizes(int32_t width, int32_t height, const ExactSettings& settings) {
  const ExactPlan plan = chainOf(width, height, settings);
  ExactSizes sizes;
  sizes.odd = plan.odd;
  // With a stopped plan the working and irradiance indices may still be 0 and would wrongly name
  // the input's size, so only `odd` is returned.
  if (plan.odd.chain != HalvingChain::NONE) return sizes;
  const auto size = [&](size_t k) { return MapSize{plan.sizes[k].first, plan.sizes[k].second}; };
  sizes.working = size(plan.working);
  sizes.irradiance = size(plan.irradianceSource);
  for (size_t k : plan.levelSources) sizes.levels.push_back(size(k));
  sizes.chainFace = plan.chainFace;
  return sizes;
}

std::vector<BakeStep> exactSteps(int32_t width, int32_t height, const ExactSettings& settings) {
  // Null texels suffice because the steps are only described here, never run. Sharing plan with
  // bakeExact keeps both lists the same for equal sizes and settings.
  const Panorama none{nullptr, width, height};
  ExactResult unused;
  Exact job{none, settings, unused, {}, {}};
  return stepsAbout(plan(width, height, job));
}

// Expects a fresh result: lights and specular cubes are appended and saturation counts are added
// to what is there. The DFG table is set before planning, so it is filled even when the bake is
// refused.
Status bakeExact(const Panorama& panorama, const ExactSettings& settings, ExactResult& result, Reporter& reporter) {
  result.dfg = shippedDfgTable();
  Exact job{panorama, settings, result, {}, {}};
  std::vector<Step> steps = plan(panorama.width, panorama.height, job);
  if (job.plan.odd.chain != HalvingChain::NONE)
    return refuse(reporter, {MessageId::IMAGE_TOO_SMALL, {double(job.plan.odd.width), double(job.plan.odd.height)}});
  return runSteps(steps, result.stepMilliseconds, reporter);
}

}  // namespace glowsift::bake

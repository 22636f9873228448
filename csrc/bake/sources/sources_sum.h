#pragma once
// What the compact sources add to each output, summed from their own
// texels. An output is linear in the map, so the map with each source's cap
// at the sky behind it (Background) through the kernels, plus this sum over
// each cap's excess, is the output of the whole map.
#include <cstdint>
#include <memory>
#include <vector>

#include "bake/sources/sources.h"
#include "common/report.h"
#include "common/types.h"

namespace glowsift::bake {

// The outputs a source adds to:
// GGX: a specular level, the GGX-weighted mean around each texel (n = v = r);
// COSINE: the irradiance cube, E(n) / pi.
enum class SourceKernel : uint8_t { GGX, COSINE };

// The bins of a bake's sources and scattered texels, made once for each
// bin size the kernels ask for (every level of roughness 0.17 or more asks
// for the same) and reused by every output after.
class BinCache {
 public:
  BinCache();
  ~BinCache();
  BinCache(const BinCache&) = delete;
  BinCache& operator=(const BinCache&) = delete;
  struct Store;
  Store& store() { return *store_; }

 private:
  std::unique_ptr<Store> store_;
};

// Adds the sources' light, through `kernel` (at `roughness` for GGX), to each
// texel of a cube of `size` texels a face.
Status addSources(const Panorama& panorama, const std::vector<CompactSource>& sources, SourceKernel kernel,
                  float roughness, int32_t size, Rgb* faces, Reporter& reporter, BinCache& cache);

// Adds the sources' projection to nine SH coefficients of radiance (RGB, the
// order and basis of projectSH9).
void addSourcesSH9(const Panorama& panorama, const std::vector<CompactSource>& sources, float radiance[27],
                   BinCache& cache);

// The same for the scattered bright texels (findSources): GGX or COSINE.
Status addScattered(const std::vector<SourceTexel>& texels, SourceKernel kernel, float roughness, int32_t size,
                    Rgb* faces, Reporter& reporter, BinCache& cache);
void addScatteredSH9(const std::vector<SourceTexel>& texels, float radiance[27], BinCache& cache);
// Takes the scattered texels' light out of the resampled cube (`size` a
// face): each texel's light split among the cube texels it overlaps.
void subtractFootprints(const Panorama& panorama, const std::vector<SourceTexel>& texels, int32_t size, Rgb* faces);

// The GGX kernel's integral over the hemisphere, integral D(h) (n.l) dl with
// n = v, for alpha^2 = a2: what a GGX-weighted mean divides by.
double ggxKernelIntegral(double a2);

}  // namespace glowsift::bake

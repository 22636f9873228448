#pragma once
// Compact bright sources of a panorama: the sun, a lamp, a glint. Filtered
// kernels read a source far smaller and brighter than their cells only
// roughly; the bake takes each one out of the map they filter and adds its
// light to every output from its own texels instead (sources_sum.h).
#include <cstdint>
#include <functional>
#include <vector>

#include "common/latlong.h"
#include "common/types.h"

namespace glowsift::bake {

// A lat-long panorama: row 0 at +Y, texel (x, y) looking along
// (sin t cos p, cos t, sin t sin p), t = pi (y + 0.5) / height,
// p = 2 pi ((x + 0.5) / width - 0.5).
struct Panorama {
  const Rgb* texels;
  int32_t width, height;
};

// One row of a cap: its texels, `count` columns from `first` (wrapping),
// and the sky just beyond each end, which the cap is filled from.
struct CapRow {
  int32_t y;
  int64_t first;
  int32_t count;
  Rgb left, right;
};

// A source and the cap that holds it: every texel within `capRadius`
// (radians) of `centre`, not held by a source listed before it, belongs to
// it, and holds the source's radiance above the sky there: the cap filled
// row by row from the texels beside it (so that a horizon through it stays
// sharp), or with `surroundings`, the mean of the ring around it, on a row
// the cap holds whole.
struct CompactSource {
  Vec3 centre;
  float capRadius;
  Rgb surroundings;
  std::vector<CapRow> rows;
  // What it hands a renderer as a directional light: its direction (the
  // centroid of its excess), the integral of (L - sky behind it) over the
  // cap per channel (the irradiance it adds at normal incidence), its
  // diameter in degrees (the fitted disc's) and that disc's solid angle.
  Vec3 direction;
  Rgb irradiance;
  float solidAngle;
  float angularDiameter;
};

// The most sources a bake separates, the brightest first.
inline constexpr int MAX_SOURCES = 8;

// The compact sources of `panorama`, brightest (by luminous irradiance)
// first. A texel is a candidate when its luminance is over 32 times its
// surroundings (the median of the 2-degree cells within 12 degrees); a source
// is a connected set of candidates that fits a cap of 5 degrees radius (a
// larger set is searched again at 4, 16 and 64 times the ratio, for a sun in
// bright cloud) and adds at least 1e-4 of the map's whole light.
std::vector<CompactSource> findCompactSources(const Panorama& panorama);

// Whether the cap of `source` holds the unit direction d.
bool capHolds(const CompactSource& source, Vec3 d);
// The sky behind `source` at texel (x, y) of its cap, never above the
// texel itself in any channel: a source's light is never negative.
Rgb skyBehind(const Panorama& panorama, const CompactSource& source, int32_t x, int32_t y);

// The panorama as the kernels see it: the texels of each source's cap at
// the sky behind them.
class Background {
 public:
  // `margin`: how far (radians) from a direction asked about by near() a
  // lookup may fall.
  Background(const Panorama& panorama, const std::vector<CompactSource>& sources, double margin);
  // False when no source's texel lies within the margin of the unit
  // direction d: there, texel() is the panorama's own.
  bool near(Vec3 d) const;
  Rgb texel(int32_t x, int32_t y) const;

 private:
  const Panorama& panorama_;
  const std::vector<CompactSource>& sources_;
  // For each source, the cosine of its cap's radius plus the margin.
  std::vector<double> cosReach_;
};

// One texel of a source's cap: its place, centre direction, solid angle and
// radiance above the sky behind it.
struct SourceTexel {
  int32_t x, y;
  Vec3 direction;
  double solidAngle;
  Rgb excess;
};

// The compact sources, and into `scattered` the bright texels no cap of
// theirs holds (a window, a soft box, lamps, a large disc): each over 8
// times the lesser of its surroundings and the map's mean luminance, with
// its light above the sky behind it, its row's run of bright texels filled
// from the texels on either side.
std::vector<CompactSource> findSources(const Panorama& panorama, std::vector<SourceTexel>& scattered);
// Calls `visit` for each texel of source `k`'s cap, row by row.
void forEachSourceTexel(const Panorama& panorama, const std::vector<CompactSource>& sources, size_t k,
                        const std::function<void(const SourceTexel&)>& visit);

// The map's mean luminance over the sphere: the scale of what any kernel
// gives, the sources' light in it.
double meanLuminance(const Panorama& panorama);

// Rec. 709 luminance, by which sources are found and their light weighed.
inline float luminance(const Rgb& v) { return 0.2126f * v.r + 0.7152f * v.g + 0.0722f * v.b; }
// The dot product of two directions, in double.
inline double dot(Vec3 a, Vec3 b) {
  return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}

}  // namespace glowsift::bake

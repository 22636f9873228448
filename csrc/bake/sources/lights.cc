#include "bake/sources/lights.h"

#include <algorithm>
#include <cmath>

#include "bake/kernels/core_sum.h"
#include "bake/kernels/specular.h"
#include "bake/sources/sources_sum.h"

namespace glowsift::bake {
namespace {

// A delta light's error, against the output it would stand in for.
constexpr double TOLERANCE = 0.005;
constexpr int AZIMUTHS = 8;

struct ExcessTexel {
  Vec3 d;
  double light;  // excess luminance times solid angle
};

// Directions around `c` at angle `theta`, in AZIMUTHS directions.
template <class Visit>
void ringAround(Vec3 c, double theta, Visit&& visit) {
  const Frame f = frameAround(c);
  for (int a = 0; a < AZIMUTHS; ++a) {
    const double phi = 2.0 * PI_DOUBLE * a / AZIMUTHS;
    const double u = std::sin(theta) * std::cos(phi), v = std::sin(theta) * std::sin(phi), w = std::cos(theta);
    visit(Vec3{static_cast<float>(c.x * w + f.t.x * u + f.b.x * v), static_cast<float>(c.y * w + f.t.y * u + f.b.y * v),
               static_cast<float>(c.z * w + f.t.z * u + f.b.z * v)});
  }
}

// Whether the delta stands in for the texels through `kernel` (a weight
// per unit solid angle, normalised as the output is) at every direction
// of `directions` around the source: |texels - delta| within TOLERANCE of
// texels + sky, the sky's output taken as its radiance.
template <class Kernel>
bool deltaHolds(const std::vector<ExcessTexel>& texels, Vec3 direction, double light, double sky,
                const std::vector<double>& angles, const Kernel& kernel) {
  bool holds = true;
  for (const double theta : angles)
    ringAround(direction, theta, [&](Vec3 n) {
      double spread = 0.0;
      for (const ExcessTexel& t : texels) spread += t.light * kernel(dot(n, t.d));
      const double delta = light * kernel(dot(n, direction));
      holds = holds && std::fabs(spread - delta) <= TOLERANCE * (std::max(0.0, spread) + sky);
    });
  return holds;
}

}  // namespace

// A source's part of an output is integral e(l) K(n.l) dl over its excess e;
// a delta light's is P K(n.c), P = integral e. Their difference is second
// order in the source's extent where K is smooth and first order where its
// kink (n.l = 0) crosses the source, so both are checked where they differ
// most: along rings 0 to 8 alpha from the source for the lobe (its core and
// shoulder), and within two cap radii of its horizon for the cosine. The
// rest of the output is at least of the order of the map's mean: a source
// over a black sky is weighed against that, not against nothing.
std::vector<bool> directionalLights(const Panorama& p, const std::vector<CompactSource>& sources, float roughness) {
  const double alpha = static_cast<double>(roughness) * roughness;
  const double a2 = alpha * alpha;
  const double normaliser = a2 > 0.0 ? 1.0 / ggxKernelIntegral(a2) : 0.0;
  const auto lobe = [&](double c) { return c > 0.0 ? ggxKernel(c, a2) * normaliser : 0.0; };
  const auto cosine = [](double c) { return std::max(0.0, c) / PI_DOUBLE; };
  std::vector<double> lobeAngles;
  for (const double k : {0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 8.0})
    lobeAngles.push_back(std::min(PI_DOUBLE, 2.0 * alpha * k));
  std::vector<bool> lights;
  const double mapMean = sources.empty() ? 0.0 : meanLuminance(p);
  for (size_t k = 0; k < sources.size(); ++k) {
    const CompactSource& s = sources[k];
    std::vector<ExcessTexel> texels;
    forEachSourceTexel(p, sources, k, [&](const SourceTexel& t) {
      texels.push_back({t.direction, luminance(t.excess) * t.solidAngle});
    });
    const double light = luminance(s.irradiance);
    const double sky = std::max(mapMean, static_cast<double>(luminance(s.surroundings)));
    std::vector<double> horizon;
    for (const double share : {-2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0})
      horizon.push_back(HALF_PI_DOUBLE + share * s.capRadius);
    const bool holds = (a2 <= 0.0 || deltaHolds(texels, s.direction, light, sky, lobeAngles, lobe)) &&
                       deltaHolds(texels, s.direction, light, sky, horizon, cosine);
    lights.push_back(holds);
  }
  return lights;
}

}  // namespace glowsift::bake

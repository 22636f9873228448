#pragma once
// Which compact sources a renderer's directional light stands in for.
#include <vector>

#include "bake/kernels/specular.h"
#include "bake/sources/sources.h"

namespace glowsift::bake {

// The sources of `sources` for which a delta light (their irradiance along
// their direction) gives what their own texels give through every kernel
// the bake filters with: the GGX lobe at `roughness` (its sharpest level
// past the mirror) and the clamped cosine, within 0.5 % of the output
// there. A disc the size of the sun is one at any level; a large disc, a
// long streak or a window stays in the maps.
// The roughness of the sharpest specular level past the mirror of a chain
// of `levels` (0 with none: the cosine alone decides).
inline float sharpestRoughness(int levels) { return specularRoughness(1, levels); }

// One flag a source, in order.
std::vector<bool> directionalLights(const Panorama& panorama, const std::vector<CompactSource>& sources,
                                    float roughness);

}  // namespace glowsift::bake

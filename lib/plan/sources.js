'use strict';
// The lights of a panorama: the compact bright sources (the sun, a small
// lamp) that a directional light stands in for, found by the engine. The
// default bake filters the map with every compact source taken out (its cap
// filled with the sky behind it) and adds each one back to every output
// from its own texels; split, it leaves the lights to the renderer.

const round = (v) => Number(v.toPrecision(7));

// The manifest's lights: { type, direction, color, angularDiameter, solidAngle };
// a colour is never below 0: each of its source's texels gives the light it
// holds above the sky behind it, which is at most the texel (sources.cc).
const lightsOf = (sources) =>
  sources.map(({ direction, irradiance, angularDiameter, solidAngle }) => ({
    type: 'directional',
    direction: Array.from(direction, round),
    color: Array.from(irradiance, round),
    angularDiameter: round(angularDiameter),
    solidAngle: round(solidAngle),
  }));

module.exports = { lightsOf };

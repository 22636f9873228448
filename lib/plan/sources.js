'use strict';
// The lights of a panorama: the compact bright sources (the sun, a small
// lamp) that a directional light stands in for, found by the engine. The
// default bake filters the map with every compact source taken out (its cap
// filled with the sky behind it) and adds each one back to every output
// from its own texels; split, it leaves the lights to the renderer.

// The engine's layout: the count, then 16 floats a source.
const SOURCE_FLOATS = 16;
const round = (v) => Number(v.toPrecision(7));

// The manifest's lights: { type, direction, color, angularDiameter, solidAngle };
// a colour is never below 0: each of its source's texels gives the light it
// holds above the sky behind it, which is at most the texel (sources.cc).
function lightsOf(packed) {
  return Array.from({ length: packed[0] }, (_, k) => {
    const f = packed.subarray(1 + k * SOURCE_FLOATS, 1 + (k + 1) * SOURCE_FLOATS);
    return {
      type: 'directional',
      direction: Array.from(f.subarray(7, 10), round),
      color: Array.from(f.subarray(10, 13), round),
      angularDiameter: round(f[14]),
      solidAngle: round(f[13]),
    };
  });
}

module.exports = { lightsOf };

'use strict';
// The lights of a panorama: the compact bright sources (the sun, a small
// lamp) that a directional light stands in for, found by the engine. The
// default bake filters the map with every compact source taken out (its cap
// filled with the sky behind it) and adds each one back to every output
// from its own texels; split, it leaves the lights to the renderer.

// The engine's layout: the count, then 16 floats a source.
const SOURCE_FLOATS = 16;
const round = (v) => Number(v.toPrecision(7));

// The manifest's lights: { type, direction, color, angularDiameter,
// solidAngle }, and the notes on them. A light's colour is its source's
// light above the sky behind it, which can dip just below 0 in a channel
// the sky outshines; a renderer's light takes no negative colour, so such a
// channel is 0, and noted.
function lightsOf(packed) {
  let clamped = 0;
  const lights = Array.from({ length: packed[0] }, (_, k) => {
    const f = packed.subarray(1 + k * SOURCE_FLOATS, 1 + (k + 1) * SOURCE_FLOATS);
    const color = Array.from(f.subarray(10, 13), (c) => {
      if (!(c < 0)) return round(c);
      clamped++;
      return 0;
    });
    return {
      type: 'directional',
      direction: Array.from(f.subarray(7, 10), round),
      color,
      angularDiameter: round(f[14]),
      solidAngle: round(f[13]),
    };
  });
  const notes = clamped > 0 ? [`lights: ${clamped} colour channels below 0 (the sky behind outshines them) set to 0`] : [];
  return { lights, notes };
}

module.exports = { lightsOf };

'use strict';
// The compact bright sources of a panorama (the sun, a lamp): found by the
// engine and handed over as directional lights. The default bake filters
// the map with them taken out (the resample reads their texels as their
// surroundings) and adds each one back to every output from its own texels,
// or, split, leaves them to the renderer's lights.

// The engine's layout: the count, then 16 floats a source.
const SOURCE_FLOATS = 16;
const round = (v) => Number(v.toPrecision(7));

// The manifest's lights: { type, direction, color, angularDiameter, solidAngle }.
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

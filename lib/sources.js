'use strict';
// The compact bright sources of a panorama (the sun, a lamp): found by the
// engine and handed over as directional lights. The default bake filters
// the map with them taken out (the resample reads their texels as their
// surroundings) and adds each one back to every output from its own texels,
// or, split, leaves them to the renderer's lights.
const { run } = require('./engine');

// The engine's layout: the count, then 16 floats a source.
const SOURCE_FLOATS = 16;
const MAX_SOURCES = 8;
// Rough nanoseconds a panorama texel to find them.
const COST = 5;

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

// A step that finds the sources of `map`; its work fills the object
// returned: `packed` for the engine, `lights` for the manifest.
function planSources(step, map) {
  const found = { packed: new Float32Array(1 + MAX_SOURCES * SOURCE_FLOATS), lights: [] };
  step('compact sources', COST * map.width * map.height, async (ctx) => {
    await run('findSources', [map.data, map.width, map.height, found.packed], ctx);
    found.lights = lightsOf(found.packed);
  });
  return found;
}

module.exports = { planSources, lightsOf };

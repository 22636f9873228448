'use strict';
// The skies of the browser tests, width x height lat-long RGB floats.

const fs = require('node:fs');
const path = require('node:path');
const g = require('../..');
const { tempDir } = require('./cli');
const { writeHdr } = require('./hdr');

// The map whose texel (x, y) holds radiance(d), a value for every channel
// or [r, g, b], d the unit direction it looks along in the maps' convention:
// (sin t cos p, cos t, sin t sin p).
function latLongMap(width, height, radiance) {
  const map = new Float32Array(width * height * 3);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const t = (Math.PI * (y + 0.5)) / height;
      const p = 2 * Math.PI * ((x + 0.5) / width - 0.5);
      const value = radiance([Math.sin(t) * Math.cos(p), Math.cos(t), Math.sin(t) * Math.sin(p)]);
      if (typeof value === 'number') map.fill(value, 3 * (y * width + x), 3 * (y * width + x) + 3);
      else map.set(value, 3 * (y * width + x));
    }
  return map;
}

// A constant sky, or one with a bright disc of `radius` degrees around
// direction `spot`.
function skyMap(width, height, { sky, spot, radius = 4, bright = 200 }) {
  if (!spot) return new Float32Array(width * height * 3).fill(sky);
  const s = spot.map((c) => c / Math.hypot(...spot));
  const inside = Math.cos((radius * Math.PI) / 180);
  return latLongMap(width, height, (d) => (d[0] * s[0] + d[1] * s[1] + d[2] * s[2] > inside ? bright : sky));
}

// A folder holding `map` as input.hdr and its bake (with `options`) in bake/.
async function bakeSky(width, height, map, options = {}) {
  const dir = tempDir();
  fs.writeFileSync(path.join(dir, 'input.hdr'), writeHdr(width, height, map));
  await g.bake(path.join(dir, 'input.hdr'), { out: path.join(dir, 'bake'), ...options });
  return dir;
}

// The two bakes the renderers' tests load: the default one and an exact
// one (its renderers' chains made by the exports alone), by bake() options.
const BAKE_KINDS = [
  ['default', {}],
  ['exact', { exact: true }],
];

module.exports = { latLongMap, skyMap, bakeSky, BAKE_KINDS };

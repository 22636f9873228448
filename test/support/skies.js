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

// A smooth tinted sky with light in every SH band, dim enough that no
// sphere's pixel saturates: L = b . (1, x, y, z, xy, yz, 3y^2 - 1, xz,
// x^2 - z^2) per channel, in the bake's axes (+Y up); for latLongMap.
const BANDS = [
  [0.4, 0.12, 0.06, -0.08, 0.1, 0.06, 0.04, -0.06, 0.04],
  [0.3, -0.06, 0.1, 0.04, -0.06, 0.08, 0.03, 0.04, -0.04],
  [0.24, 0.04, -0.08, 0.06, 0.04, -0.04, 0.03, 0.06, 0.06],
];
const basis = ([x, y, z]) => [1, x, y, z, x * y, y * z, 3 * y * y - 1, x * z, x * x - z * z];
const bandedSky = (d) => BANDS.map((b) => basis(d).reduce((sum, v, k) => sum + b[k] * v, 0));
// Its E / pi at a normal n: each band times the cosine's 1, 2/3, 1/4.
const bandedIrradiance = (n) =>
  BANDS.map((b) => basis(n).reduce((sum, v, k) => sum + b[k] * v * [1, 2 / 3, 1 / 4][k < 1 ? 0 : k < 4 ? 1 : 2], 0));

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

module.exports = { latLongMap, skyMap, bandedSky, bandedIrradiance, bakeSky, BAKE_KINDS };

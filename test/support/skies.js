'use strict';
// The skies of the browser tests, width x height lat-long RGB floats.

// A constant sky, or a dim one with one bright disc of `radius` degrees
// around unit direction `spot` (in the maps' convention: texel (x, y) looks
// along (sin t cos p, cos t, sin t sin p)).
function skyMap(width, height, { sky, spot, radius = 4, bright = 200 }) {
  const map = new Float32Array(width * height * 3).fill(sky);
  if (!spot) return map;
  const length = Math.hypot(...spot);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const t = (Math.PI * (y + 0.5)) / height;
      const p = 2 * Math.PI * ((x + 0.5) / width - 0.5);
      const d = [Math.sin(t) * Math.cos(p), Math.cos(t), Math.sin(t) * Math.sin(p)];
      const cos = (d[0] * spot[0] + d[1] * spot[1] + d[2] * spot[2]) / length;
      if (cos > Math.cos((radius * Math.PI) / 180)) map.fill(bright, 3 * (y * width + x), 3 * (y * width + x) + 3);
    }
  return map;
}

module.exports = { skyMap };

// Prefilters a small generated sky (bright towards +Y, a warm spot on the
// horizon) at three roughnesses and prints a few texels of each result.
const { prefilter } = require('..');

const width = 64;
const height = 32;
const sky = new Float32Array(width * height * 3);
for (let y = 0; y < height; y++) {
  for (let x = 0; x < width; x++) {
    const up = Math.max(0, Math.cos((Math.PI * y) / height));
    const spot = x === width / 4 && y === height / 2 ? 50 : 0;
    sky.set([up + spot, up + spot * 0.6, up * 1.5 + spot * 0.2], (y * width + x) * 3);
  }
}

const texel = (map, x, y) =>
  Array.from(map.subarray((y * width + x) * 3, (y * width + x) * 3 + 3), (c) => c.toFixed(4));
for (const roughness of [0, 0.5, 1]) {
  const out = new Float32Array(sky.length);
  prefilter(sky, width, height, roughness, out);
  for (const [x, y] of [
    [0, 0],
    [width / 4, height / 2],
    [width / 2, height - 1],
  ]) {
    console.log(`roughness ${roughness} texel (${x}, ${y}): ${texel(out, x, y).join(' ')}`);
  }
}

'use strict';
// Small deterministic maps for the tests.

// A map whose channels vary smoothly and differ from each other.
function gradientMap(width, height) {
  const map = new Float32Array(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      map[i] = 1 + x / width;
      map[i + 1] = 0.5 + y / height;
      map[i + 2] = ((x * 7 + y * 3) % 5) / 4;
    }
  }
  return map;
}

// Pseudo-random values from a fixed seed (xorshift), in [lo, hi).
function randomMap(width, height, seed = 1, lo = 0, hi = 4) {
  const map = new Float32Array(width * height * 3);
  let s = seed >>> 0 || 1;
  for (let i = 0; i < map.length; i++) {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    map[i] = lo + ((s >>> 8) / 16777216) * (hi - lo);
  }
  return map;
}

const bytesOf = (view) => Buffer.from(view.buffer, view.byteOffset, view.byteLength);

module.exports = { gradientMap, randomMap, bytesOf };

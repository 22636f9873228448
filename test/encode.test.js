'use strict';
// The RGBE encoder against values worked out by hand from Radiance's
// definition, with the largest values it can hold (half floats:
// test/cpp/texels_test.cc).
const test = require('node:test');
const assert = require('node:assert/strict');
const { encodeHdr } = require('../lib/formats/hdr');

test('RGBE: the mantissas are floor(c 256 m / v) for v = m 2^e, m in [1/2, 1), and the exponent e + 128', async () => {
  const below = Math.fround(0.5 - 2 ** -25); // the float just below 1/2
  for (const [rgb, expected] of [
    [
      [1, 1, 1],
      [128, 128, 128, 129],
    ],
    [
      [0.999, 0.5, 0.25],
      [255, 128, 64, 128],
    ], // m = 0.999: 255.74 floors to 255
    [
      [3, 0, 0],
      [192, 0, 0, 130],
    ],
    [
      [0.1, 0.2, 0.3],
      [51, 102, 153, 127],
    ], // 0.3 = 0.6 2^-1: scale 512
    [
      [below, 0, 0],
      [255, 0, 0, 127],
    ],
    [
      [0, 0, 0],
      [0, 0, 0, 0],
    ],
    [
      [1e-40, 0, 0],
      [0, 0, 0, 0],
    ],
  ]) {
    // A one-texel file is written flat: its last four bytes are the texel.
    const file = await encodeHdr(1, 1, Float32Array.from(rgb));
    assert.deepEqual(Array.from(file.subarray(-4)), expected, `${rgb}`);
  }
});

test('PNG: RGB and RGBA images of odd sizes decode to their own bytes, every chunk CRC checked', async () => {
  const { decode } = await import('fast-png');
  const { encodePng } = require('../lib/formats/png');
  for (const [width, height, channels] of [
    [1, 1, 3],
    [7, 5, 3],
    [5, 9, 4],
    [300, 2, 4],
    [257, 300, 4],
    [513, 171, 3],
  ]) {
    const pixels = Uint8Array.from({ length: width * height * channels }, (_, i) => (i * 37 + (i >> 3)) & 255);
    const image = decode(await encodePng(width, height, pixels, channels), { checkCrc: true });
    assert.deepEqual([image.width, image.height, image.channels, image.depth], [width, height, channels, 8]);
    assert.deepEqual(Buffer.from(image.data), Buffer.from(pixels), `${width} x ${height} x ${channels}`);
  }
});

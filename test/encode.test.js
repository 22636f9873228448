'use strict';
// The texel encoders against values worked out by hand from the formats'
// definitions: RGBE (Radiance) and IEEE half floats in KTX2, with the
// largest values each can hold.
const test = require('node:test');
const assert = require('node:assert/strict');
const { encodeHdr } = require('../lib/hdr');
const { encodeCubemap } = require('../lib/ktx2');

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

test('half floats: rounded to nearest, ties to even, subnormals too; beyond 65504 saturated and counted', async () => {
  const { read } = await import('ktx-parse');
  const cases = [
    [1, 0x3c00],
    [1 + 2 ** -11, 0x3c00], // halfway between 1 and 1 + 2^-10: to the even one
    [1 + 3 * 2 ** -11, 0x3c02], // halfway between 1 + 2^-10 and 1 + 2^-9: to the even one
    [1 + 2 ** -11 + 2 ** -20, 0x3c01], // just above halfway
    [-2.5, 0xc100],
    [0.1, 0x2e66],
    [2 ** -24, 0x0001], // the smallest subnormal
    [3 * 2 ** -25, 0x0002], // halfway between 1 and 2 subnormal steps: to the even one
    [2 ** -25, 0x0000], // halfway between 0 and the smallest: to zero
    [65504, 0x7bff],
    [65519, 0x7bff], // beyond the largest: saturated
    [1e5, 0x7bff],
    [-1e6, 0xfbff],
  ];
  const data = new Float32Array(18);
  cases.forEach(([value], k) => {
    data[k] = value;
  });
  const tally = { saturated: 0 };
  const ktx = read(await encodeCubemap([{ size: 1, data }], 'rgba16f', tally));
  const halves = new Uint16Array(ktx.levels[0].levelData.slice().buffer);
  // Texel t of the six holds data[3t .. 3t + 2] in RGB and 1 in alpha.
  cases.forEach(([value, bits], k) => {
    const at = 4 * Math.floor(k / 3) + (k % 3);
    assert.equal(halves[at].toString(16), bits.toString(16), `${value}`);
  });
  assert.equal(tally.saturated, 3);
});

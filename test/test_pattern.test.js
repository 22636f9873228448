'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const g = require('..');
const { assertPrints } = require('./support/child');

test('test1 prints each refusal byte for byte', () => {
  const cases = [
    ['g.test1()', 'param 0 error, need ArrayBuffer\n'],
    ['g.test1(new ArrayBuffer(96), "4", 2)', 'param 1 error: width {number}\n'],
    ['g.test1(new ArrayBuffer(96), 4)', 'param 2 error: height {number}\n'],
    ['g.test1(new ArrayBuffer(95), 4, 2)', 'map buffer size [95] too small! should 96 \n'],
    ['g.test1(new ArrayBuffer(0), 65536, 65536)', 'image size 65536 x 65536 too large\n'],
    ['g.test1(new ArrayBuffer(96), 4, 2)', ''],
    ['g.test1(new ArrayBuffer(0), 0, 5)', ''],
  ];
  assertPrints(cases);
});

const pattern = (w, h) => {
  const map = new Float32Array(w * h * 3).fill(-1);
  g.test1(map, w, h);
  return map;
};

test('a single texel is the pole: white', () => {
  assert.deepEqual(Array.from(pattern(1, 1)), [1, 1, 1]);
});

test('first row white, last row black from height 4, grey everywhere', () => {
  for (const [w, h] of [
    [16, 8],
    [9, 4],
    [32, 16],
  ]) {
    const map = pattern(w, h);
    for (let i = 0; i < map.length; i += 3) {
      assert.equal(map[i + 1], map[i]);
      assert.equal(map[i + 2], map[i]);
      assert.ok(map[i] >= 0 && map[i] <= 1);
    }
    for (let x = 0; x < w; x++) {
      assert.equal(map[x * 3], 1, `row 0 column ${x}`);
      assert.equal(map[((h - 1) * w + x) * 3], 0, `last row column ${x}`);
    }
  }
});

test('the horizon row lights only the spot at azimuth 2.5', () => {
  const [w, h] = [64, 32];
  const map = pattern(w, h);
  const row = Array.from({ length: w }, (_, x) => map[((h / 2) * w + x) * 3]);
  const centre = (0.5 + 2.5 / (2 * Math.PI)) * w;
  row.forEach((v, x) => {
    // Independent evaluation of the pattern on the horizon.
    const phi = 2 * Math.PI * (x / w - 0.5);
    const expected = Math.max(0, 4 * Math.cos(phi - 2.5) - 3);
    assert.ok(Math.abs(v - expected) < 1e-5, `column ${x}: ${v} vs ${expected}`);
    // cos(phi - 2.5) > 0.75 within 0.72 rad of the centre, around the seam too.
    const apart = Math.min(Math.abs(x - centre), w - Math.abs(x - centre));
    if (apart > 0.12 * w) assert.equal(v, 0);
  });
  const peak = row.indexOf(Math.max(...row));
  assert.ok(Math.abs(peak - centre) <= 1, `peak at ${peak}, centre ${centre}`);
  assert.ok(row[peak] > 0.99);
});

test('empty sizes write nothing', () => {
  for (const [w, h] of [
    [0, 4],
    [4, 0],
    [-4, -4],
  ]) {
    const map = new Float32Array(48).fill(-1);
    g.test1(map, w, h);
    assert.ok(
      map.every((v) => v === -1),
      `${w}x${h}`,
    );
  }
});

'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const g = require('..');
const { assertPrints } = require('./support/child');
const { randomMap, bytesOf } = require('./support/maps');

test('calcSH9 prints each refusal byte for byte', () => {
  const args = 'new Float32Array(96 / 4), 4, 2';
  const cases = [
    ['g.calcSH9()', 'param 0 error, need ArrayBuffer\n'],
    [
      'g.calcSH9(new ArrayBuffer(96), "4", 2, new ArrayBuffer(108), new ArrayBuffer(192))',
      'param ##arg## error: width {number}\n',
    ],
    [
      'g.calcSH9(new ArrayBuffer(96), 4, "2", new ArrayBuffer(108), new ArrayBuffer(192))',
      'param ##arg## error: width {number}\n',
    ],
    ['g.calcSH9(new ArrayBuffer(96), 4, "2", 3, 4)', 'param ##arg## error: width {number}\n'],
    [`g.calcSH9(${args}, 108, new ArrayBuffer(192))`, 'param 3 error, need ArrayBuffer\n'],
    [`g.calcSH9(${args}, new ArrayBuffer(108))`, 'param 4 error, need ArrayBuffer\n'],
    [`g.calcSH9(${args}, new ArrayBuffer(107), new ArrayBuffer(192))`, 'error buffer too small! 107:108\n'],
    [`g.calcSH9(${args}, new ArrayBuffer(108), new ArrayBuffer(191))`, 'buffer too small :191:192\n'],
    [`g.calcSH9(${args}, new ArrayBuffer(108), new ArrayBuffer(192))`, ''],
    // The map is checked after the coefficient buffer and before it is read.
    [
      'g.calcSH9(new ArrayBuffer(95), 4, 2, new ArrayBuffer(108), new ArrayBuffer(192))',
      'map buffer size [95] too small! should 96 \n',
    ],
    [
      'g.calcSH9(new ArrayBuffer(95), 4, 2, new ArrayBuffer(107), new ArrayBuffer(192))',
      'error buffer too small! 107:108\n',
    ],
    [
      'g.calcSH9(new ArrayBuffer(0), 30000, 30000, new ArrayBuffer(108), new ArrayBuffer(192))',
      'image size 30000 x 30000 too large\n',
    ],
  ];
  assertPrints(cases);
});

const sh9 = (map, w, h) => {
  const coefficients = new Float32Array(27).fill(-3);
  const matrices = new Float32Array(48).fill(-4);
  g.calcSH9(map, w, h, coefficients, matrices);
  return { coefficients, matrices };
};

test('the 107/108 and 191/192 boundaries, and what stays untouched', () => {
  const map = randomMap(4, 2, 8);
  const copy = new Float32Array(map);
  // One byte short of the coefficients: nothing changes anywhere.
  const short = new Uint8Array(107).fill(1);
  const matrices = new Float32Array(48).fill(-4);
  g.calcSH9(copy, 4, 2, short, matrices);
  assert.ok(short.every((b) => b === 1) && matrices.every((v) => v === -4));
  assert.deepEqual(bytesOf(copy), bytesOf(map));
  // One byte short of the matrices: the coefficients land, matrices and map stay.
  const coefficients = new Float32Array(28).fill(-3);
  const shortMatrices = new Uint8Array(191).fill(2);
  g.calcSH9(copy, 4, 2, coefficients, shortMatrices);
  assert.ok(coefficients.subarray(0, 27).every((v) => v !== -3) && coefficients[27] === -3);
  assert.ok(shortMatrices.every((b) => b === 2));
  assert.deepEqual(bytesOf(copy), bytesOf(map));
  // Exact sizes: all written; longer buffers keep their tails.
  const long = new Float32Array(50).fill(-4);
  g.calcSH9(copy, 4, 2, coefficients, long);
  assert.ok(long.subarray(0, 48).every((v) => v !== -4));
  assert.deepEqual(Array.from(long.subarray(48)), [-4, -4]);
});

test('a constant 4 x 2 map: coefficients, matrices and the rebuilt rows', () => {
  const map = new Float32Array(4 * 2 * 3).fill(1);
  const coefficients = new Float32Array(27),
    matrices = new Float32Array(48);
  g.calcSH9(map, 4, 2, coefficients, matrices);
  const pi = Math.fround(Math.PI);
  const close = (a, b, eps = 1e-6) => assert.ok(Math.abs(a - b) < eps, `${a} vs ${b}`);
  for (let c = 0; c < 3; c++) {
    close(coefficients[c], 4 * pi * 0.28209479177387814);
    close(coefficients[18 + c], -4 * pi * 0.31539156525252005);
    for (const k of [1, 2, 3, 4, 5, 7, 8]) close(coefficients[3 * k + c], 0);
    const m = matrices.subarray(16 * c, 16 * c + 16);
    close(m[0], 1.25);
    close(m[5], 1.25);
    close(m[10], -2.5);
    close(m[15], 1);
    for (const e of [1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14]) close(m[e], 0);
  }
  for (const v of map.subarray(0, 12)) assert.equal(v, 0);
  for (const v of map.subarray(12)) close(v, 2.25, 1e-5);
});

test('a constant 64 x 32 map comes back within half a percent', () => {
  const map = new Float32Array(64 * 32 * 3).fill(1);
  g.calcSH9(map, 64, 32, new Float32Array(27), new Float32Array(48));
  for (const v of map) assert.ok(Math.abs(v - 1) < 0.005, `${v}`);
});

test('an all-zero map stays zero, with zero coefficients and matrices', () => {
  const map = new Float32Array(8 * 4 * 3);
  const { coefficients, matrices } = sh9(map, 8, 4);
  assert.ok(map.every((v) => v === 0));
  assert.ok(coefficients.every((v) => v === 0));
  assert.ok(matrices.every((v) => v === 0));
});

test('maps without weight: NaN coefficients; height 1 rebuilds NaN, empty sizes leave the map', () => {
  const flat = new Float32Array(5 * 3).fill(1);
  const { coefficients, matrices } = sh9(flat, 5, 1);
  assert.ok(coefficients.every(Number.isNaN));
  const filled = [0, 4, 5, 8, 9, 10, 12, 13, 14, 15];
  for (let c = 0; c < 3; c++) {
    for (let e = 0; e < 16; e++) {
      const v = matrices[16 * c + e];
      assert.ok(filled.includes(e) ? Number.isNaN(v) : v === 0, `element ${e}`);
    }
  }
  assert.ok(flat.every(Number.isNaN));
  for (const [w, h] of [
    [0, 4],
    [4, 0],
    [-2, -3],
    [-2, 5],
  ]) {
    const map = new Float32Array(24).fill(7);
    const result = sh9(map, w, h);
    assert.ok(result.coefficients.every(Number.isNaN), `${w}x${h}`);
    assert.ok(
      map.every((v) => v === 7),
      `${w}x${h} map untouched`,
    );
  }
});

test('shared buffers: each step stores a whole result, so the outcome is fixed', () => {
  const [w, h] = [8, 4];
  const source = randomMap(w, h, 19);
  const separate = (() => {
    const map = new Float32Array(source),
      coefficients = new Float32Array(27),
      matrices = new Float32Array(48);
    g.calcSH9(map, w, h, coefficients, matrices);
    return { map, coefficients, matrices };
  })();
  // Coefficients and matrices in one buffer: the matrices overwrite the coefficients.
  const map1 = new Float32Array(source),
    both = new Float32Array(48);
  g.calcSH9(map1, w, h, both, both);
  assert.deepEqual(bytesOf(both), bytesOf(separate.matrices));
  assert.deepEqual(bytesOf(map1), bytesOf(separate.map));
  // The map as coefficient and matrix buffer: projected, then wholly rebuilt.
  const map2 = new Float32Array(source);
  g.calcSH9(map2, w, h, map2, map2);
  const expected = (() => {
    const map = new Float32Array(source),
      coefficients = new Float32Array(27),
      matrices = new Float32Array(48);
    g.calcSH9(map, w, h, coefficients, matrices);
    return map;
  })();
  assert.deepEqual(bytesOf(map2), bytesOf(expected));
});

'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const g = require('..');
const { assertPrints } = require('./support/child');
const { randomMap, bytesOf } = require('./support/maps');

const f = Math.fround;

test('nextlevel prints each refusal byte for byte, at most one line', () => {
  const cases = [
    ['g.nextlevel()', 'param 0 error: ibuff {ArrayBuffer}\n'],
    ['g.nextlevel(new ArrayBuffer(48), "2", 2, new ArrayBuffer(12))', 'param 1 error: width {number}\n'],
    ['g.nextlevel(new ArrayBuffer(48), 2, new Number(2), new ArrayBuffer(12))', 'param 2 error: height {number}\n'],
    ['g.nextlevel(new ArrayBuffer(48), 2, 2, [])', 'param 5 error: obuff {ArrayBuffer}\n'],
    ['g.nextlevel(new ArrayBuffer(72), 3, 2, new ArrayBuffer(0))', 'width [3] eror\n'],
    ['g.nextlevel(new ArrayBuffer(72), 2, 3, new ArrayBuffer(0))', 'height [3] error\n'],
    ['g.nextlevel(new ArrayBuffer(108), 3, 3, new ArrayBuffer(0))', 'width [3] eror\n'],
    ['g.nextlevel(new ArrayBuffer(12), 1, 1, new ArrayBuffer(11))', 'out buffer size [11] too small, should:12\n'],
    ['g.nextlevel(new ArrayBuffer(96), 8, 1, new ArrayBuffer(47))', 'out buffer size [47] too small, should:48\n'],
    ['g.nextlevel(new ArrayBuffer(96), 1, 8, new ArrayBuffer(47))', 'out buffer size [47] too small, should:48\n'],
    ['g.nextlevel(new ArrayBuffer(96), 4, 2, new ArrayBuffer(23))', 'out buffer size [23] too small, should:24\n'],
    ['g.nextlevel(new ArrayBuffer(0), 0, 4, new ArrayBuffer(0))', ''],
    ['g.nextlevel(new ArrayBuffer(0), 0, -6, new ArrayBuffer(0))', ''],
    ['g.nextlevel(new ArrayBuffer(0), 0, 1, new ArrayBuffer(0))', ''],
    ['g.nextlevel(new ArrayBuffer(95), 4, 2, new ArrayBuffer(24))', 'in buffer size [95] too small! should 96 \n'],
    ['g.nextlevel(new ArrayBuffer(11), 1, 1, new ArrayBuffer(12))', 'in buffer size [11] too small! should 12 \n'],
    ['g.nextlevel(new ArrayBuffer(0), 1, 1e9, new ArrayBuffer(2 ** 31))', 'image size 1 x 1000000000 too large\n'],
    ['g.nextlevel(new ArrayBuffer(48), 2, 2, new ArrayBuffer(12))', ''],
  ];
  assertPrints(cases);
});

const reduced = (map, w, h, bytes) => {
  const out = new Float32Array(bytes / 4 + 2).fill(-1);
  g.nextlevel(map, w, h, out);
  return out;
};

test('the general case averages 2 x 2 blocks in the order TL, TR, BL, BR', () => {
  for (const [w, h] of [
    [4, 2],
    [2, 2],
    [6, 4],
  ]) {
    const map = randomMap(w, h, w + h, -3, 7);
    const out = reduced(map, w, h, (w / 2) * (h / 2) * 12);
    const at = (x, y, c) => map[(y * w + x) * 3 + c];
    for (let i = 0; i < h / 2; i++) {
      for (let j = 0; j < w / 2; j++) {
        for (let c = 0; c < 3; c++) {
          const sum = f(
            f(f(at(2 * j, 2 * i, c) + at(2 * j + 1, 2 * i, c)) + at(2 * j, 2 * i + 1, c)) + at(2 * j + 1, 2 * i + 1, c),
          );
          assert.equal(out[(i * (w / 2) + j) * 3 + c], f(sum * 0.25), `${w}x${h} (${j},${i}) ${c}`);
        }
      }
    }
    assert.deepEqual(Array.from(out.subarray(-2)), [-1, -1], 'bytes after the output stay');
  }
});

test('a single row or column averages consecutive pairs; a single texel is copied', () => {
  for (const [w, h] of [
    [8, 1],
    [1, 8],
  ]) {
    const map = randomMap(w, h, 9);
    const out = reduced(map, w, h, 48);
    for (let k = 0; k < 12; k++) {
      const c = k % 3,
        t = (k - c) / 3;
      assert.equal(out[k], f(f(map[2 * t * 3 + c] + map[(2 * t + 1) * 3 + c]) * 0.5));
    }
    assert.deepEqual(Array.from(out.subarray(12)), [-1, -1]);
  }
  const single = new Float32Array([1e-40, -0, 3.5]);
  assert.deepEqual(bytesOf(reduced(single, 1, 1, 12).subarray(0, 3)), bytesOf(single));
});

test('sizes are truncated; width 0 writes nothing', () => {
  const map = randomMap(2, 2, 3);
  assert.deepEqual(bytesOf(reduced(map, 2.9, 2, 12)), bytesOf(reduced(map, 2, 2, 12)));
  assert.ok(reduced(map, 0, 2, 12).every((v) => v === -1));
});

test('in place equals separate buffers', () => {
  for (const [w, h] of [
    [8, 4],
    [16, 1],
    [1, 16],
  ]) {
    const map = randomMap(w, h, 21);
    const bytes = w === 1 || h === 1 ? (w * h * 12) / 2 : (w * h * 12) / 4;
    const separate = reduced(map, w, h, bytes).subarray(0, bytes / 4);
    const inPlace = new Float32Array(map);
    g.nextlevel(inPlace, w, h, inPlace);
    assert.deepEqual(bytesOf(inPlace.subarray(0, bytes / 4)), bytesOf(separate));
  }
});

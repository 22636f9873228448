'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const g = require('..');
const { assertPrints } = require('./support/child');
const { gradientMap, randomMap, bytesOf } = require('./support/maps');

const LENGTH_LINE = (n) => `out buffer size error，${n}, 应该是2的倍数把最起码。\n`;
const SIZE_LINE = (n) => `cubmap的宽度不能超过1024，不能小于8,要求的是 ${n}\n`;

test('getCubmap prints each refusal byte for byte', () => {
  const map = 'new Float32Array(8 * 4 * 3)';
  const cases = [
    ['g.getCubmap()', 'param 0 error: ibuff {ArrayBuffer}\n'],
    [`g.getCubmap(${map}, "8", 4, 0, new ArrayBuffer(768))`, 'param 1 error: width {number}\n'],
    [`g.getCubmap(${map}, 8, undefined, 0, new ArrayBuffer(768))`, 'param 2 error: height {number}\n'],
    [`g.getCubmap(${map}, 8, 4, "0", new ArrayBuffer(768))`, 'param 3 error: dir{number}\n'],
    [`g.getCubmap(${map}, 8, 4, 0)`, 'param 5 error: obuff {ArrayBuffer}\n'],
    [`g.getCubmap(${map}, 8, 4, 0, new ArrayBuffer(13))`, LENGTH_LINE(13)],
    [`g.getCubmap(${map}, 8, 4, 0, new ArrayBuffer(0))`, SIZE_LINE(0)],
    [`g.getCubmap(${map}, 8, 4, 0, new ArrayBuffer(24))`, SIZE_LINE(1)],
    [`g.getCubmap(${map}, 8, 4, 0, new ArrayBuffer(1200))`, SIZE_LINE(10)],
    [`g.getCubmap(${map}, 8, 4, 0, new ArrayBuffer(12 * 81))`, SIZE_LINE(9)],
    [`g.getCubmap(${map}, 8, 4, 0, new ArrayBuffer(12 * 2048 * 2048))`, SIZE_LINE(2048)],
    [`g.getCubmap(${map}, 8, 4, 6, new ArrayBuffer(768))`, 'not implement!\n'],
    [`g.getCubmap(${map}, 8, 4, -1, new ArrayBuffer(768))`, 'not implement!\n'],
    [`g.getCubmap(${map}, 8, 4, 1e10, new ArrayBuffer(768))`, 'not implement!\n'],
    // A face would read an empty map before its first row: refused, with the sizes as read.
    [`g.getCubmap(${map}, 0, 4, 0, new ArrayBuffer(768))`, 'image size 0 x 4 too small\n'],
    [`g.getCubmap(${map}, 3.7, -3.7, 0, new ArrayBuffer(768))`, 'image size 3 x -3 too small\n'],
    [`g.getCubmap(${map}, 1e10, NaN, 0, new ArrayBuffer(768))`, 'image size -2147483648 x -2147483648 too small\n'],
    [`g.getCubmap(${map}, 8, 4, 9, new ArrayBuffer(767))`, LENGTH_LINE(767)],
    [
      `g.getCubmap(new ArrayBuffer(383), 8, 4, 0, new ArrayBuffer(768))`,
      'in buffer size [383] too small! should 384 \n',
    ],
    [`g.getCubmap(${map}, 30000, 30000, 0, new ArrayBuffer(768))`, 'image size 30000 x 30000 too large\n'],
    [`g.getCubmap(${map}, 8, 4, 0, new ArrayBuffer(768))`, ''],
  ];
  assertPrints(cases);
});

const face = (map, w, h, dir, size, fill = -5) => {
  const out = new Float32Array(size * size * 3).fill(fill);
  g.getCubmap(map, w, h, dir, out);
  return out;
};

test('refused faces leave the output untouched', () => {
  const map = gradientMap(8, 4);
  for (const dir of [6, -1, 1e10]) assert.ok(face(map, 8, 4, dir, 8).every((v) => v === -5));
  assert.ok(face(map, 0, 4, 0, 8).every((v) => v === -5));
});

test('the output length selects the face size, from 8 to 1024', () => {
  const map = new Float32Array(16 * 8 * 3).fill(0.25);
  for (const size of [8, 1024]) {
    const out = face(map, 16, 8, 3, size);
    assert.ok(
      out.every((v) => v === 0.25),
      `size ${size}`,
    );
  }
});

test('a constant map gives a constant face for every dir', () => {
  const map = new Float32Array(12 * 6 * 3);
  for (let i = 0; i < map.length; i += 3) map.set([1.5, 0.25, 3], i);
  for (let dir = 0; dir < 6; dir++) {
    const out = face(map, 12, 6, dir, 16);
    for (let i = 0; i < out.length; i += 3) assert.deepEqual(Array.from(out.subarray(i, i + 3)), [1.5, 0.25, 3]);
  }
});

test('dir is truncated toward zero', () => {
  const map = randomMap(8, 4, 2);
  assert.deepEqual(bytesOf(face(map, 8, 4, 2.7, 8)), bytesOf(face(map, 8, 4, 2, 8)));
  assert.deepEqual(bytesOf(face(map, 8, 4, -0.5, 8)), bytesOf(face(map, 8, 4, 0, 8)));
});

// Corner-aligned bilinear lookup at (u, v), in doubles.
function bilinear(map, w, h, u, v) {
  const fx = (w - 1) * u,
    fy = (h - 1) * v;
  const x0 = Math.max(0, Math.trunc(fx)),
    y0 = Math.max(0, Math.trunc(fy));
  const x1 = Math.min(x0 + 1, w - 1),
    y1 = Math.min(y0 + 1, h - 1);
  const tx = fx - x0,
    ty = fy - y0;
  const at = (x, y, c) => map[(y * w + x) * 3 + c];
  return [0, 1, 2].map((c) => {
    const top = at(x0, y0, c) + (at(x1, y0, c) - at(x0, y0, c)) * tx;
    const bottom = at(x0, y1, c) + (at(x1, y1, c) - at(x0, y1, c)) * tx;
    return top + (bottom - top) * ty;
  });
}

const lookupAlong = (map, w, h, [x, y, z]) => {
  const l = Math.hypot(x, y, z);
  return bilinear(map, w, h, Math.atan2(z / l, x / l) / (2 * Math.PI) + 0.5, Math.acos(y / l) / Math.PI);
};

test('centre and corner texels look along the face table directions', () => {
  const [w, h, size] = [16, 8, 8];
  const map = gradientMap(w, h);
  const b = size / 2;
  const texel = (out, i, j) => Array.from(out.subarray((i * size + j) * 3, (i * size + j) * 3 + 3));
  const close = (got, want, what) =>
    got.forEach((v, c) => {
      assert.ok(Math.abs(v - want[c]) < 1e-4, `${what}: ${got} vs ${want}`);
    });
  const faces = [0, 4, 5].map((dir) => face(map, w, h, dir, size));
  // Centres: +X at (0.5, 0.5); +Y reads the top row and -Y the bottom row, both at u = 0.5.
  close(texel(faces[0], b, b), bilinear(map, w, h, 0.5, 0.5), 'face 0 centre');
  close(texel(faces[1], b, b), bilinear(map, w, h, 0.5, 0), 'face 4 centre');
  close(texel(faces[2], b, b), bilinear(map, w, h, 0.5, 1), 'face 5 centre');
  // Corners: row 0 and column 0 lie on the face's edge, the last ones a texel short of it.
  close(texel(faces[0], 0, 0), lookupAlong(map, w, h, [b, b, -b]), 'face 0 corner');
  close(texel(faces[0], size - 1, size - 1), lookupAlong(map, w, h, [b, 1 - b, b - 1]), 'face 0 far corner');
  close(texel(faces[1], 0, size - 1), lookupAlong(map, w, h, [-b, b, b - 1]), 'face 4 corner');
  close(texel(faces[2], size - 1, 0), lookupAlong(map, w, h, [1 - b, -b, -b]), 'face 5 corner');
});

test('getCubmap with input and output in one buffer equals two buffers', () => {
  const [w, h] = [8, 4];
  const store = new Float32Array(8 * 8 * 3);
  store.set(randomMap(w, h, 4));
  const reference = bytesOf(face(new Float32Array(store), w, h, 1, 8));
  g.getCubmap(store, w, h, 1, store);
  assert.deepEqual(bytesOf(store), reference);
});

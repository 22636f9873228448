'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const g = require('..');
const { run, assertPrints } = require('./support/child');
const { randomMap, bytesOf } = require('./support/maps');

const f = Math.fround;
const percent = (y, h) => f(f(y * 100) / h).toFixed(6);
const progress = (h) => Array.from({ length: h }, (_, y) => `y=${y} ${percent(y, h)}%\n`).join('');
const ZERO_MAX = 'complete! max={0.000000,0.000000,0.000000}\n';

test('prefilterDiff prints each refusal and its size lines byte for byte', () => {
  const cases = [
    ['g.prefilterDiff()', 'param 1 error:inbuff {ArrayBuffer}\n'],
    ['g.prefilterDiff(new ArrayBuffer(12), "1", 1, new ArrayBuffer(12))', 'param 2 error: width {number}\n'],
    ['g.prefilterDiff(new ArrayBuffer(12), 1, null, new ArrayBuffer(12))', 'param 3 error: height {number}\n'],
    ['g.prefilterDiff(new ArrayBuffer(12), 1, 1)', 'param 4 error: obuff {ArrayBuffer}\n'],
    // The scale is read only once obuff has been accepted.
    ['g.prefilterDiff(new ArrayBuffer(12), 1, 1, 5, 0.5)', 'param 4 error: obuff {ArrayBuffer}\n'],
    ['g.prefilterDiff(new ArrayBuffer(96), 4, 2, new ArrayBuffer(95))', 'out buffer size [95] too small! should 96 \n'],
    [
      'g.prefilterDiff(new ArrayBuffer(96), 4, 2, new ArrayBuffer(95), 2)',
      'scale=2.000000\nout buffer size [95] too small! should 96 \n',
    ],
    ['g.prefilterDiff(new ArrayBuffer(0), 4, 0, new ArrayBuffer(0))', ZERO_MAX],
    ['g.prefilterDiff(new ArrayBuffer(0), 4, -3, new ArrayBuffer(0))', ZERO_MAX],
    ['g.prefilterDiff(new ArrayBuffer(0), 0, 3, new ArrayBuffer(0))', progress(3) + ZERO_MAX],
    ['g.prefilterDiff(new ArrayBuffer(95), 4, 2, new ArrayBuffer(96))', 'in buffer size [95] too small! should 96 \n'],
    ['g.prefilterDiff(new ArrayBuffer(0), 30000, 30000, new ArrayBuffer(0))', 'image size 30000 x 30000 too large\n'],
  ];
  assertPrints(cases);
  assert.equal(progress(3), 'y=0 0.000000%\ny=1 33.333332%\ny=2 66.666664%\n');
});

test('the scale line comes first; scale halves the output; a string scale is ignored', () => {
  const out = run(`
    const w = 8, h = 4, m = new Float32Array(w * h * 3).fill(1);
    const one = new Float32Array(m.length), half = new Float32Array(m.length), str = new Float32Array(m.length);
    g.prefilterDiff(m, w, h, one);
    console.log('--');
    g.prefilterDiff(m, w, h, half, 0.5);
    console.log('--');
    g.prefilterDiff(m, w, h, str, '0.5');
    console.log(half.every((v, i) => v === one[i] * 0.5), Buffer.from(str.buffer).equals(Buffer.from(one.buffer)));`);
  const [first, second, third] = out.split('--\n');
  assert.match(first, /^y=0 0\.000000%\n[\s\S]*complete! max=\{[0-9.]+,[0-9.]+,[0-9.]+\}\n$/);
  assert.ok(second.startsWith('scale=0.500000\ny=0 0.000000%\n'));
  assert.ok(third.startsWith('y=0 0.000000%\n'));
  assert.ok(third.endsWith('true true\n'));
});

const irradiance = (map, w, h, ...scale) => {
  const out = new Float32Array(w * h * 3).fill(-99);
  g.prefilterDiff(map, w, h, out, ...scale);
  return out;
};

test('rows of zero weight give NaN; height 2 leaves row 1 finite', () => {
  const one = irradiance(new Float32Array(5 * 3).fill(1), 5, 1);
  assert.ok(one.every(Number.isNaN));
  const two = irradiance(new Float32Array(4 * 2 * 3).fill(1), 4, 2);
  assert.ok(two.subarray(0, 12).every(Number.isNaN));
  assert.ok(two.subarray(12).every(Number.isFinite));
  assert.equal(
    run('g.prefilterDiff(new Float32Array(15).fill(1), 5, 1, new Float32Array(15))'),
    progress(1) + ZERO_MAX,
  );
});

test('all-negative input: maxima stay 0 while the output holds the negative results', () => {
  const [w, h] = [8, 4];
  const out = run(`
    const m = new Float32Array(${w * h * 3}).fill(-2), o = new Float32Array(m.length);
    g.prefilterDiff(m, ${w}, ${h}, o);
    console.log(o.subarray(${w * 3}).every((v) => v < 0));`);
  assert.ok(out.endsWith(`${ZERO_MAX}true\n`));
});

test('a uniform map approaches its value as the map grows', () => {
  const error = (w, h) => {
    const out = irradiance(new Float32Array(w * h * 3).fill(3), w, h);
    let worst = 0;
    for (let i = w * 3; i < out.length; i++) worst = Math.max(worst, Math.abs(out[i] - 3));
    return worst;
  };
  const coarse = error(8, 4),
    fine = error(64, 32);
  assert.ok(fine < coarse, `${fine} < ${coarse}`);
  assert.ok(fine < 0.1, `${fine}`);
});

test('prefilterDiff with input and output in one buffer equals two buffers', () => {
  const [w, h] = [8, 4];
  const map = randomMap(w, h, 5);
  const reference = bytesOf(irradiance(map, w, h, 1.5));
  const shared = new Float32Array(map);
  g.prefilterDiff(shared, w, h, new DataView(shared.buffer), 1.5);
  assert.deepEqual(bytesOf(shared), reference);
});

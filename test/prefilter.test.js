'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const g = require('..');
const { run, assertPrints, root } = require('./support/child');
const { gradientMap, randomMap, bytesOf } = require('./support/maps');

const progress = (height) =>
  Array.from({ length: height }, (_, y) => `y=${y} ${((y * 100) / height).toFixed(6)}%\n`).join('');

test('exports prefilter as a plain function', () => {
  assert.equal(typeof g.prefilter, 'function');
  assert.equal(g.prefilter.name, 'prefilter');
  assert.equal(g.prefilter.length, 0);
  assert.equal(g.prefilter(), undefined);
  assert.equal(g.prefilter(new Float32Array(3), 1, 1, 0, new Float32Array(3)), undefined);
});

test('prints each refusal byte for byte and stops at the first bad argument', () => {
  const cases = [
    ['g.prefilter()', 'param 0 error, need ArrayBuffer\n'],
    ['g.prefilter([1, 2, 3], 1, 1, 0, new ArrayBuffer(12))', 'param 0 error, need ArrayBuffer\n'],
    ['g.prefilter(new ArrayBuffer(12))', 'param 2 error: width {number}\n'],
    ['g.prefilter(new ArrayBuffer(12), "1", 1, 0, new ArrayBuffer(12))', 'param 2 error: width {number}\n'],
    ['g.prefilter(new ArrayBuffer(12), new Number(1), 1, 0, new ArrayBuffer(12))', 'param 2 error: width {number}\n'],
    ['g.prefilter(new ArrayBuffer(12), 1, undefined, "x", null)', 'param 3 error: height {number}\n'],
    ['g.prefilter(new ArrayBuffer(12), 1, 1, "0.5", new ArrayBuffer(12))', 'param 4 error: roughness {number}\n'],
    ['g.prefilter(new ArrayBuffer(12), 1, 1, 0.5)', 'param 5 error: obuff {ArrayBuffer}\n'],
    ['g.prefilter(new ArrayBuffer(12), 1, 1, 0.5, 12)', 'param 5 error: obuff {ArrayBuffer}\n'],
    [
      'g.prefilter(new ArrayBuffer(768), 8, 8, 0.5, new ArrayBuffer(767))',
      'out buffer size [767] too small! should 768 \n',
    ],
    ['g.prefilter(new ArrayBuffer(768), 0, 4, 0.5, new ArrayBuffer(0))', `${progress(4)}complete!\n`],
    ['g.prefilter(new ArrayBuffer(0), 5, 0, 0.5, new ArrayBuffer(0))', 'complete!\n'],
    ['g.prefilter(new ArrayBuffer(0), 3, -2, 0.5, new ArrayBuffer(0))', 'complete!\n'],
    ['g.prefilter(new ArrayBuffer(0), -3, -2, 0.5, new ArrayBuffer(0))', 'out buffer size [0] too small! should 72 \n'],
    // The input is checked only once the output fits, and before any progress line.
    [
      'g.prefilter(new ArrayBuffer(767), 8, 8, 0.5, new ArrayBuffer(768))',
      'in buffer size [767] too small! should 768 \n',
    ],
    [
      'g.prefilter(new ArrayBuffer(767), 8, 8, 0.5, new ArrayBuffer(10))',
      'out buffer size [10] too small! should 768 \n',
    ],
    ['g.prefilter(new ArrayBuffer(12), 65536, 65536, 0.5, new ArrayBuffer(0))', 'image size 65536 x 65536 too large\n'],
    [
      'g.prefilter(new ArrayBuffer(12), 20000, 20000, 0.5, new ArrayBuffer(0))',
      'out buffer size [0] too small! should 505032704 \n',
    ],
  ];
  assertPrints(cases);
});

test('reads width and height by ToInt32', () => {
  // The size line shows width x height x 12 as the conversion left it.
  const sizeLine = (w, h) => run(`g.prefilter(new ArrayBuffer(0), ${w}, ${h}, 0, new ArrayBuffer(0))`);
  assert.equal(sizeLine(3.7, 1), 'out buffer size [0] too small! should 36 \n');
  assert.equal(sizeLine(-3.7, -1), 'out buffer size [0] too small! should 36 \n');
  assert.equal(sizeLine(4294967297, 2), 'out buffer size [0] too small! should 24 \n');
  assert.equal(sizeLine(NaN, 2), `${progress(2)}complete!\n`);
  assert.equal(sizeLine(Infinity, 2), `${progress(2)}complete!\n`);
  // ToInt32(1e10) = 1410065408: its byte size wraps negative, so the new size check speaks.
  assert.equal(sizeLine(1e10, 1), 'image size 1410065408 x 1 too large\n');
});

test("prints progress lines as they happen, between the caller's own output", () => {
  const out = run(`
    console.log('before');
    g.prefilter(new Float32Array(2 * 2 * 3), 2, 2, 0.5, new Float32Array(2 * 2 * 3));
    console.log('after');`);
  assert.equal(out, `before\n${progress(2)}complete!\nafter\n`);
});

test('no line is lost when the reader of a piped stdout falls behind', async () => {
  // Far more lines than a pipe holds, and the reader waits before it reads.
  const rows = 40000;
  const child = spawn(process.execPath, [
    '-e',
    `const g = require(${JSON.stringify(root)}); console.log('before'); g.prefilter(new ArrayBuffer(0), 0, ${rows}, 0.5, new ArrayBuffer(0)); console.log('after');`,
  ]);
  child.stdout.pause();
  await new Promise((resolve) => setTimeout(resolve, 500));
  const chunks = [];
  child.stdout.on('data', (chunk) => chunks.push(chunk));
  child.stdout.resume();
  const [code] = await once(child, 'close');
  assert.equal(code, 0);
  const lines = Buffer.concat(chunks).toString().split('\n');
  assert.deepEqual([lines.length, lines[0], ...lines.slice(-3)], [rows + 4, 'before', 'complete!', 'after', '']);
  const misplaced = lines.slice(1, rows + 1).findIndex((line, y) => !line.startsWith(`y=${y} `));
  assert.equal(misplaced, -1, `line ${misplaced + 1}: ${lines[misplaced + 1]}`);
});

const prefiltered = (input, w, h, roughness, out = new Float32Array(w * h * 3)) => {
  g.prefilter(input, w, h, roughness, out);
  return out;
};

test('writes exactly width x height texels and leaves the rest untouched', () => {
  const [w, h] = [8, 4];
  const input = gradientMap(w, h);
  const out = new Float32Array(w * h * 3 + 5).fill(-7);
  g.prefilter(input, w, h, 0.5, out);
  assert.ok(out.subarray(0, w * h * 3).every((v) => Number.isFinite(v) && v !== -7));
  assert.deepEqual(Array.from(out.subarray(w * h * 3)), [-7, -7, -7, -7, -7]);
  // A refused call leaves the output as it was.
  const refused = new Float32Array(w * h * 3 - 1).fill(3);
  g.prefilter(input, w, h, 0.5, refused);
  assert.ok(refused.every((v) => v === 3));
});

test('a constant map stays constant', () => {
  const [w, h] = [16, 8];
  const out = prefiltered(new Float32Array(w * h * 3).fill(2.5), w, h, 0.7);
  for (const v of out) assert.ok(Math.abs(v - 2.5) < 1e-5, `${v}`);
});

test('output is bit-identical for a repeated call, for -r and r, and for every kind of buffer', () => {
  const [w, h] = [8, 4];
  const input = randomMap(w, h, 7);
  const reference = bytesOf(prefiltered(input, w, h, 0.5));
  assert.deepEqual(bytesOf(prefiltered(input, w, h, 0.5)), reference);
  assert.deepEqual(bytesOf(prefiltered(input, w, h, -0.5)), reference);
  assert.notDeepEqual(bytesOf(prefiltered(input, w, h, 0.25)), reference);
  // The roughness is rounded to float: doubles that round alike filter alike.
  const r3 = bytesOf(prefiltered(input, w, h, 0.3));
  assert.deepEqual(bytesOf(prefiltered(input, w, h, 0.3 + 1e-12)), r3);
  assert.notDeepEqual(bytesOf(prefiltered(input, w, h, 0.3 + 1e-5)), r3);
  // DataView and Uint8Array stand for their ArrayBuffer.
  const viaViews = new Float32Array(w * h * 3);
  g.prefilter(new DataView(input.buffer), w, h, 0.5, new Uint8Array(viaViews.buffer));
  assert.deepEqual(bytesOf(viaViews), reference);
  g.prefilter(input.buffer, w, h, 0.5, viaViews.buffer);
  assert.deepEqual(bytesOf(viaViews), reference);
});

test('a view with a byte offset stands for its whole ArrayBuffer', () => {
  const [w, h] = [4, 2];
  const input = randomMap(w, h, 3);
  const reference = bytesOf(prefiltered(input, w, h, 0.4));
  // The view covers the last texels only, yet reading and writing start at byte 0.
  const inStore = new ArrayBuffer(input.byteLength + 24);
  new Float32Array(inStore).set(input);
  const outStore = new ArrayBuffer(input.byteLength + 24);
  new Uint8Array(outStore).fill(9);
  g.prefilter(new Float32Array(inStore, 24), w, h, 0.4, new Float32Array(outStore, input.byteLength, 6));
  assert.deepEqual(Buffer.from(outStore, 0, input.byteLength), reference);
  assert.ok(new Uint8Array(outStore, input.byteLength).every((b) => b === 9));
  // The size check uses the whole buffer's length too.
  assert.equal(
    run(`g.prefilter(new ArrayBuffer(96), 4, 2, 0.4, new Float32Array(new ArrayBuffer(96), 88, 1))`),
    `${progress(2)}complete!\n`,
  );
});

test('input and output in one buffer give the result of two buffers', () => {
  const [w, h] = [8, 4];
  const input = randomMap(w, h, 11);
  const reference = bytesOf(prefiltered(input, w, h, 0.6));
  const shared = new Float32Array(input);
  g.prefilter(shared, w, h, 0.6, new Uint8Array(shared.buffer));
  assert.deepEqual(bytesOf(shared), reference);
});

test('a non-finite input texel reaches the outputs whose samples read it', () => {
  const [w, h] = [8, 4];
  for (const bad of [NaN, Infinity]) {
    const input = gradientMap(w, h);
    input[(2 * w + 3) * 3 + 1] = bad;
    const out = prefiltered(input, w, h, 0.5);
    // Texel (3, 2) looks up its own neighbourhood, which holds the bad texel.
    assert.ok(!Number.isFinite(out[(2 * w + 3) * 3 + 1]));
    assert.ok(Number.isFinite(out[(2 * w + 3) * 3]), 'other channels stay finite');
  }
});

test('a buffer of 4 GiB and more is not mistaken for a small one', () => {
  // 2^32 + 100 bytes: its low 32 bits would read as 100. Untouched pages cost nothing.
  const out = run(`
    const big = new ArrayBuffer(2 ** 32 + 100);
    g.prefilter(new Float32Array(2 * 1 * 3).fill(1), 2, 1, 0.5, big);
    console.log(new Float32Array(big, 0, 6).join(','));`);
  assert.equal(out, `${progress(1)}complete!\n1,1,1,1,1,1\n`);
});

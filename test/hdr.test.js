'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { readHdr, encodeHdr } = require('../lib/formats/hdr');
const { writeHdr, floatToRgbe } = require('./support/hdr');
const { BakeError } = require('../lib/errors');

const header = (resolution, extra = '') =>
  Buffer.from(`#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n${extra}\n${resolution}\n`, 'latin1');

// Normalised RGBE pixels: the largest mantissa at least 128, or all zero.
function rgbePixels(count, seed) {
  const out = new Uint8Array(count * 4);
  let s = seed;
  const next = () => {
    s = (s * 1103515245 + 12345) >>> 0;
    return (s >>> 16) & 0xff;
  };
  for (let p = 0; p < count; p++) {
    if (p % 17 === 3) continue;
    const e = 100 + (next() % 60);
    const m = [next(), next(), next()];
    m[next() % 3] |= 0x80;
    out.set([...m, e], p * 4);
  }
  return out;
}

const decode = (m, e) => (e === 0 ? 0 : m * 2 ** (e - 136));

test('flat RGBE data reads to byte * 2^(e - 136) and writes back to the same RGBE bytes', async () => {
  const [w, h] = [20, 6];
  const pixels = rgbePixels(w * h, 7);
  const image = await readHdr(Buffer.concat([header(`-Y ${h} +X ${w}`), Buffer.from(pixels)]));
  assert.equal(image.width, w);
  assert.equal(image.height, h);
  for (let p = 0; p < w * h; p++) {
    for (let c = 0; c < 3; c++) assert.equal(image.data[p * 3 + c], decode(pixels[p * 4 + c], pixels[p * 4 + 3]));
  }
  // Written (run-length encoded) and read again: the same floats, the same RGBE.
  const again = await readHdr(await encodeHdr(w, h, image.data));
  assert.deepEqual(again.data, image.data);
  const rgbe = new Uint8Array(4);
  for (let p = 0; p < w * h; p++) {
    floatToRgbe(again.data[p * 3], again.data[p * 3 + 1], again.data[p * 3 + 2], rgbe, 0);
    assert.deepEqual(Array.from(rgbe), Array.from(pixels.subarray(p * 4, p * 4 + 4)), `pixel ${p}`);
  }
});

test('a run-length encoded scanline built from the format definition', async () => {
  // Width 8: red a run of eight 200s; green eight literals; blue a run of 4
  // then 4 literals; exponent a run of eight 130s.
  const line = [2, 2, 0, 8, 128 + 8, 200, 8, 0, 1, 2, 3, 4, 5, 6, 7, 128 + 4, 9, 4, 10, 11, 12, 13, 128 + 8, 130];
  const image = await readHdr(Buffer.concat([header('-Y 2 +X 8'), Buffer.from(line), Buffer.from(line)]));
  const blue = [9, 9, 9, 9, 10, 11, 12, 13];
  for (let y = 0; y < 2; y++) {
    for (let x = 0; x < 8; x++) {
      const at = (y * 8 + x) * 3;
      assert.deepEqual(Array.from(image.data.subarray(at, at + 3)), [
        decode(200, 130),
        decode(x, 130),
        decode(blue[x], 130),
      ]);
    }
  }
});

test('old-style runs repeat the previous pixel', async () => {
  const image = await readHdr(
    Buffer.concat([header('-Y 1 +X 5'), Buffer.from([128, 64, 0, 129, 1, 1, 1, 3, 255, 0, 0, 129])]),
  );
  const texel = (x) => Array.from(image.data.subarray(x * 3, x * 3 + 3));
  for (const x of [0, 1, 2, 3]) assert.deepEqual(texel(x), [decode(128, 129), decode(64, 129), 0]);
  assert.deepEqual(texel(4), [decode(255, 129), 0, 0]);
});

test('every orientation of the resolution line lands texels in place', async () => {
  // Pixel k of the file holds mantissa k in red.
  const [w, h] = [3, 2];
  const file = (resolution) => {
    const pixels = new Uint8Array(w * h * 4);
    for (let k = 0; k < w * h; k++) pixels.set([128 + k, 0, 0, 136], k * 4);
    return readHdr(Buffer.concat([header(resolution), Buffer.from(pixels)]));
  };
  const reds = (image) => Array.from({ length: w * h }, (_, i) => image.data[i * 3] - 128);
  assert.deepEqual(reds(await file(`-Y ${h} +X ${w}`)), [0, 1, 2, 3, 4, 5]);
  assert.deepEqual(reds(await file(`+Y ${h} +X ${w}`)), [3, 4, 5, 0, 1, 2]);
  assert.deepEqual(reds(await file(`-Y ${h} -X ${w}`)), [2, 1, 0, 5, 4, 3]);
  // X first: each scanline is a column, left to right, each running down.
  const columns = await file(`+X ${w} -Y ${h}`);
  assert.equal(columns.width, w);
  assert.deepEqual(reds(columns), [0, 2, 4, 1, 3, 5]);
});

test('EXPOSURE divides the stored values back out', async () => {
  const image = await readHdr(
    Buffer.concat([header('-Y 1 +X 1', 'EXPOSURE=2\nEXPOSURE=4\n'), Buffer.from([128, 128, 128, 137])]),
  );
  assert.equal(image.data[0], decode(128, 137) / 8);
});

test('truncated, corrupt and foreign files are refused with a line naming the file', async () => {
  const good = writeHdr(16, 8, new Float32Array(16 * 8 * 3).fill(1.5));
  const cases = [
    [good.subarray(0, good.length - 10), /sky\.hdr: truncated \.hdr data \(scanline 8\)/],
    [good.subarray(0, 20), /sky\.hdr: truncated \.hdr header/],
    [Buffer.concat([header('-Y 1 +X 8'), Buffer.from([2, 2, 0, 9, 1, 2, 3])]), /sky\.hdr: corrupt \.hdr data/],
    [
      Buffer.concat([header('-Y 1 +X 8'), Buffer.from([2, 2, 0, 8, 128 + 9, 5, 0, 0])]),
      /sky\.hdr: corrupt \.hdr data \(run overflows scanline 1\)/,
    ],
    [Buffer.concat([header('Y 2 X 4'), Buffer.alloc(32)]), /sky\.hdr: bad \.hdr resolution line/],
    [
      Buffer.from('#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n\0\0\0\0'),
      /unsupported \.hdr format 32-bit_rle_xyze/,
    ],
    [Buffer.from('P6 1 1 255\n'), /sky\.hdr: not a Radiance \.hdr file/],
  ];
  for (const [bytes, message] of cases) {
    await assert.rejects(
      () => readHdr(Buffer.from(bytes), 'sky.hdr'),
      (e) => e instanceof BakeError && message.test(e.message),
    );
  }
});

test('narrow and wide maps are written flat, and read back', async () => {
  for (const w of [4, 40000]) {
    const data = new Float32Array(w * 3).map((_, i) => (i % 7) / 2);
    const back = await readHdr(await encodeHdr(w, 1, data));
    assert.deepEqual(back.data, data);
  }
});

test("the engine's encoder writes the bytes of a plain RLE writer, runs and literals of every length", async () => {
  // Rows of runs from 1 to 130 equal texels between literals, at widths
  // below, at and above the RLE limits.
  for (const w of [7, 8, 300, 32767, 32768]) {
    const data = new Float32Array(w * 2 * 3);
    let value = 1;
    for (let x = 0, run = 1; x < w * 2; run = (run % 130) + 1) {
      for (let k = 0; k < run && x < w * 2; k++, x++) data.fill(value, 3 * x, 3 * x + 3);
      value = (value * 1.37) % 5000;
    }
    assert.deepEqual(await encodeHdr(w, 2, data), writeHdr(w, 2, data), `width ${w}`);
  }
});

test('bytes beyond the scanlines the header claims are noted: fewer rows, narrower rows, or something appended', async () => {
  const [w, h] = [20, 6];
  const pixels = Buffer.from(rgbePixels(w * h, 3));
  for (const [resolution, extra, unread] of [
    [`-Y ${h - 2} +X ${w}`, 0, 2 * w * 4],
    [`-Y ${h} +X ${w - 4}`, 0, 4 * h * 4],
    [`-Y ${h} +X ${w}`, 7, 7],
  ]) {
    const image = await readHdr(Buffer.concat([header(resolution), pixels, Buffer.alloc(extra, 1)]));
    assert.deepEqual(
      image.repairs.map((r) => Number(/^(\d+) bytes after the last of the \d+ scanlines/.exec(r)?.[1])),
      [unread],
      resolution,
    );
  }
  const whole = await readHdr(Buffer.concat([header(`-Y ${h} +X ${w}`), pixels]));
  assert.deepEqual(whole.repairs, []);
});

'use strict';
// OpenEXR files as the bake reads them, from files on disk: values in
// place, row 0 at the top, whatever compression, and damaged files refused
// in one line naming the file.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { decodeOffThread } = require('../lib/input/decode');
const { BakeError } = require('../lib/errors');
const { writeExr, exportedExr: exported } = require('./support/exr');
const { tempDir } = require('./support/cli');

const dir = tempDir();
const file = (name, bytes) => {
  fs.writeFileSync(path.join(dir, name), bytes);
  return path.join(dir, name);
};

// Values a half holds exactly, different in every texel and channel.
function fixture(width, height) {
  const rgb = new Float32Array(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) rgb.set([x + 0.5, y * 0.25, 100 + x * height + y], (y * width + x) * 3);
  }
  return rgb;
}

test('uncompressed, ZIP and ZIPS files, half and float, read in place with row 0 at the top', async () => {
  const [w, h] = [8, 4];
  const rgb = fixture(w, h);
  const files = [
    ['half.exr', writeExr(w, h, rgb, 1)],
    ['float.exr', writeExr(w, h, rgb, 2)],
    ['zip.exr', await exported(w, h, rgb, { half: true, compression: 3 })],
    ['zips.exr', await exported(w, h, rgb, { half: false, compression: 2 })],
  ];
  for (const [name, bytes] of files) {
    const image = await decodeOffThread(file(name, bytes));
    assert.deepEqual([image.width, image.height], [w, h], name);
    assert.deepEqual(Array.from(image.data), Array.from(rgb), name);
    assert.deepEqual(image.repairs, [], name);
  }
});

test('damaged OpenEXR files are refused in one line naming the file', async () => {
  const good = writeExr(6, 3, fixture(6, 3));
  const header = Buffer.from(good);
  header.fill(0xff, 8, 60);
  const zip = await exported(64, 32, fixture(64, 32), { half: true, compression: 3 });
  // The last byte of the file is the last block's zlib checksum.
  const checksum = Buffer.from(zip);
  checksum[checksum.length - 1] ^= 0x01;
  for (const [name, bytes, message] of [
    ['cut.exr', good.subarray(0, good.length - 40), /unreadable OpenEXR file \(.*Unexpected end of file\.\)$/],
    ['stub.exr', good.subarray(0, 30), /unreadable OpenEXR file \(truncated or damaged header\)$/],
    ['header.exr', header, /unreadable OpenEXR file \(truncated or damaged header\)$/],
    ['checksum.exr', checksum, /unreadable OpenEXR file \(.*Data decompression \(zlib\) failed\.\)$/],
  ]) {
    const input = file(name, bytes);
    await assert.rejects(
      decodeOffThread(input),
      (e) => e instanceof BakeError && e.message.startsWith(`${input}: `) && message.test(e.message),
      name,
    );
  }
});

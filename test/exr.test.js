'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { readExr } = require('../lib/exr');
const { BakeError } = require('../lib/errors');
const { writeExr } = require('./support/exr');

// Values a half holds exactly, different in every texel and channel.
function fixture(width, height) {
  const rgb = new Float32Array(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) rgb.set([x + 0.5, y * 0.25, 100 + x * height + y], (y * width + x) * 3);
  }
  return rgb;
}

test('uncompressed float and half EXR fixtures read in place, row 0 at the top', async () => {
  const [w, h] = [6, 3];
  const rgb = fixture(w, h);
  for (const pixelType of [1, 2]) {
    const image = await readExr(writeExr(w, h, rgb, pixelType), 'fixture.exr');
    assert.equal(image.width, w);
    assert.equal(image.height, h);
    assert.deepEqual(Array.from(image.data), Array.from(rgb), `pixel type ${pixelType}`);
  }
});

test('ZIP and ZIPS compressed EXR files read like the plain one', async () => {
  const THREE = await import('three');
  const { EXRExporter } = await import('three/examples/jsm/exporters/EXRExporter.js');
  const [w, h] = [8, 4];
  const rgb = fixture(w, h);
  const rgba = new Float32Array(w * h * 4);
  // The exporter takes GL rows, bottom first.
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++)
      rgba.set([...rgb.subarray((y * w + x) * 3, (y * w + x) * 3 + 3), 1], ((h - 1 - y) * w + x) * 4);
  }
  const texture = new THREE.DataTexture(rgba, w, h, THREE.RGBAFormat, THREE.FloatType);
  for (const [type, compression] of [
    [THREE.HalfFloatType, 3],
    [THREE.FloatType, 2],
  ]) {
    const bytes = Buffer.from(await new EXRExporter().parse(texture, { type, compression }));
    const image = await readExr(bytes, 'zip.exr');
    assert.deepEqual(Array.from(image.data), Array.from(rgb), `compression ${compression}`);
  }
});

test('truncated and corrupt EXR files are refused with a line naming the file', async () => {
  const good = writeExr(6, 3, fixture(6, 3));
  const corrupt = Buffer.from(good);
  corrupt.fill(0xff, 8, 60);
  for (const [bytes, message] of [
    [good.subarray(0, good.length - 40), /^cut\.exr: unreadable OpenEXR file/],
    [good.subarray(0, 30), /^cut\.exr: unreadable OpenEXR file/],
    [corrupt, /^cut\.exr: unreadable OpenEXR file/],
    [Buffer.from('not an exr at all'), /^cut\.exr: not an OpenEXR file/],
  ]) {
    await assert.rejects(readExr(bytes, 'cut.exr'), (e) => e instanceof BakeError && message.test(e.message));
  }
});

'use strict';
// --format uastc-hdr read back as its readers read it: every cube file by
// libktx (which refuses a descriptor that does not match its vkFormat) and
// decoded by three.js's own Basis transcoder, within the error the manifest
// states of an rgba32f bake of the same map, and that error within what
// the format is asked for; the notes on a sun the blocks cannot hold.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const g = require('..');
const { tempDir } = require('./support/cli');
const { readWithLibktx } = require('./support/libktx');
const { decodeUastcCube } = require('./support/basis');
const { latLongMap, bandedSky, skyMap } = require('./support/skies');
const { spawnSync } = require('node:child_process');

// KTX-Software's own validator, where it is installed (`ktx validate`,
// warnings as errors): null when it is not.
function ktxValidate(file) {
  const run = spawnSync('ktx', ['validate', '-e', file], { encoding: 'utf8' });
  if (run.error?.code === 'ENOENT') return null;
  return { ok: run.status === 0, output: `${run.stdout}${run.stderr}` };
}

const VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK_EXT = 1000066000;
const KHR_SUPERCOMPRESSION_ZSTD = 2;
const UASTC_HDR_4X4_MODEL = 167;

// Light in every band and detail at every scale down to a few texels.
const detailedSky = (d) => {
  const texture = 1 + 0.4 * Math.sin(9 * d[0]) * Math.cos(7 * d[2]) + 0.25 * Math.sin(40 * d[1] + 13 * d[0]);
  return bandedSky(d).map((v) => Math.max(0.01, v) * texture);
};

// The L1 distance of `decoded` (a level's RGBA faces) from the rgba32f
// file's level `floats` over the L1 size of the latter, RGB only.
function meanRelativeError({ size, faces }, floats) {
  let distance = 0;
  let light = 0;
  faces.forEach((texels, face) => {
    for (let y = 0; y < size; y++)
      for (let x = 0; x < size; x++) {
        const from = 4 * (face * size * size + y * size + x);
        for (let c = 0; c < 3; c++) {
          distance += Math.abs(texels[4 * (y * size + x) + c] - floats[from + c]);
          light += Math.abs(floats[from + c]);
        }
      }
  });
  return distance / light;
}

test('every cube file of a uastc-hdr bake: read by libktx and three\u2019s transcoder, within its stated error of the float bake', async () => {
  const { read } = await import('ktx-parse');
  const dir = tempDir();
  const input = { width: 512, height: 256, data: latLongMap(512, 256, detailedSky) };
  // Six levels from 64: the last two under a 4 x 4 block.
  const options = { size: 64, levels: 6, targets: 'ktx,three' };
  await g.bake(input, { ...options, format: 'rgba32f', out: path.join(dir, 'float') });
  const baked = await g.bake(input, { ...options, format: 'uastc-hdr', out: path.join(dir, 'uastc') });
  for (const file of ['specular.ktx2', 'pmrem.ktx2', 'irradiance.ktx2']) {
    const bytes = fs.readFileSync(path.join(dir, 'uastc', file));
    const ktx = read(bytes);
    assert.equal(ktx.vkFormat, VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK_EXT, file);
    assert.equal(ktx.supercompressionScheme, KHR_SUPERCOMPRESSION_ZSTD, `${file}: zstd by default`);
    assert.equal(ktx.dataFormatDescriptor[0].colorModel, UASTC_HDR_4X4_MODEL, file);
    assert.deepEqual(ktx.dataFormatDescriptor[0].texelBlockDimension, [3, 3, 0, 0], file);
    const validated = ktxValidate(path.join(dir, 'uastc', file));
    if (validated) assert.ok(validated.ok, `${file}: ktx validate: ${validated.output}`);
    const libktx = await readWithLibktx(bytes);
    assert.equal(libktx.vkFormat, VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK_EXT, `${file}: libktx reads it`);
    assert.equal(libktx.width, ktx.pixelWidth);

    const decoded = await decodeUastcCube(bytes);
    assert.ok(decoded, `${file}: three's transcoder decodes it`);
    const reference = read(fs.readFileSync(path.join(dir, 'float', file)));
    assert.equal(decoded.length, reference.levels.length, `${file}: every level the float bake has`);
    const entry = baked.manifest.files.find((f) => f.file === file);
    const stated = entry.levels ? entry.levels.map((l) => l.encodingError) : [entry.encodingError];
    decoded.forEach((level, m) => {
      const { levelData } = reference.levels[m];
      const floats = new Float32Array(levelData.slice().buffer);
      const measured = meanRelativeError(level, floats);
      const label = `${file} level ${m} (${level.size})`;
      // A face of one block (4 x 4 or less) spans it with two endpoints.
      const bound = m === 0 || level.size <= 4 ? 0.06 : 0.025;
      assert.ok(measured < bound, `${label}: ${(100 * measured).toFixed(2)} %`);
      // The manifest measured against the half floats it coded: the same to their rounding.
      assert.ok(
        Math.abs(stated[m].mean - measured) <= 0.1 * measured + 1e-4,
        `${label}: states ${stated[m].mean}, measured ${measured}`,
      );
      assert.ok(stated[m].p99_5 >= stated[m].mean, label);
    });
  }

  // Zstandard is lossless: without it, the same texels.
  const plain = path.join(dir, 'plain');
  await g.bake(input, { ...options, targets: 'ktx', format: 'uastc-hdr', zstd: 0, out: plain });
  const unpacked = fs.readFileSync(path.join(plain, 'specular.ktx2'));
  assert.equal(read(unpacked).supercompressionScheme, 0);
  assert.deepEqual(
    await decodeUastcCube(unpacked),
    await decodeUastcCube(fs.readFileSync(path.join(dir, 'uastc', 'specular.ktx2'))),
  );
});

test('a sun the blocks cannot hold is noted, pointing to --split-sun; split off, its blocks are the sky\u2019s', async () => {
  const dir = tempDir();
  const spot = [0.4, 0.35, -0.85];
  const map = skyMap(1024, 512, { sky: 1, spot, radius: 0.27, bright: 30000 });
  const input = { width: 1024, height: 512, data: map };
  const options = { size: 64, levels: 3, targets: 'ktx', format: 'uastc-hdr' };
  const whole = await g.bake(input, { ...options, out: path.join(dir, 'whole') });
  assert.equal(whole.lights.length, 1);
  const [note, ...others] = whole.manifest.notes.filter((n) => n.includes('UASTC HDR'));
  const toward = spot.map((c) => (c / Math.hypot(...spot)).toFixed(2)).join(', ');
  assert.ok(note?.startsWith(`specular.ktx2: the blocks around the light toward (${toward}) err `), note);
  assert.match(note, /err \d+ % in level 0 .*--split-sun/);
  assert.deepEqual(others, []);
  const split = await g.bake(input, { ...options, splitSun: true, out: path.join(dir, 'split') });
  assert.deepEqual(
    split.manifest.notes.filter((n) => n.includes('UASTC HDR')),
    [],
  );
  const level0 = split.manifest.files.find((f) => f.file === 'specular.ktx2').levels[0];
  assert.ok(level0.encodingError.mean < 0.01, `split level 0: ${level0.encodingError.mean}`);
});

test('an abort while the blocks are coded rejects the bake, leaves no folder, and the next bake codes its own', async () => {
  const dir = tempDir();
  const out = path.join(dir, 'out');
  const controller = new AbortController();
  const options = { size: 128, targets: 'ktx,three', format: 'uastc-hdr', out };
  const baking = g.bake(undefined, {
    ...options,
    signal: controller.signal,
    onProgress: ({ label }) => {
      if (label === 'write specular.ktx2') controller.abort();
    },
  });
  await assert.rejects(baking, { name: 'AbortError' });
  assert.ok(!fs.existsSync(out), 'nothing is left where the bake was to go');
  // The pool itself: a cube aborted before its bands are queued, or once
  // they are (the encoder compiled by the bakes above, a few microtasks
  // queue them and nothing a worker answers is heard yet), with more of its
  // 96 bands waiting than there are workers, is given up, not coded.
  const { encodeCube } = require('../lib/formats/uastc');
  const halves = new Uint8Array(6 * 512 * 512 * 8);
  for (const when of ['at once', 'once queued']) {
    const stopped = new AbortController();
    const coding = encodeCube([{ size: 512, bytes: halves }], { effortOf: () => 0, signal: stopped.signal });
    if (when === 'once queued') for (let k = 0; k < 10; k++) await new Promise((resolve) => queueMicrotask(resolve));
    stopped.abort();
    await assert.rejects(coding, { name: 'AbortError' }, when);
  }
  // With a signal that stays quiet, no warning: its listeners are one a cube, not one a band.
  const warnings = [];
  const warned = (warning) => warnings.push(warning.name);
  process.on('warning', warned);
  const again = await g.bake(undefined, { ...options, signal: new AbortController().signal });
  await new Promise((resolve) => setImmediate(resolve));
  process.off('warning', warned);
  assert.deepEqual(warnings, []);
  assert.ok(again.manifest.files.find((f) => f.file === 'specular.ktx2').levels.every((l) => l.encodingError));
});

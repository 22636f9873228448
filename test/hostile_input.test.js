'use strict';
// Input built to hurt: headers that claim far more than the file holds,
// files that are not files, values that are not numbers. Each is refused in
// one line before anything of its claimed size is made, and nothing is
// created on disk.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync, execFileSync } = require('node:child_process');
const { writeHdr } = require('./support/hdr');
const { writeExr } = require('./support/exr');
const { glowsift, tempDir } = require('./support/cli');
const { root } = require('./support/child');

const dir = tempDir();
const file = (name, bytes) => {
  const at = path.join(dir, name);
  fs.writeFileSync(at, bytes);
  return at;
};

// An .hdr header over a few bytes of data.
const hdrClaiming = (resolution, extra = '') =>
  Buffer.concat([
    Buffer.from(`#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n${extra}\n${resolution}\n`, 'latin1'),
    Buffer.alloc(64, 0x01),
  ]);

// The 8 x 4 fixture with its data window (and flags) rewritten.
function exrClaiming(width, height, flags = 2) {
  const bytes = Buffer.from(writeExr(8, 4, new Float32Array(8 * 4 * 3).fill(1)));
  bytes.writeUInt32LE(flags, 4);
  const at = bytes.indexOf('box2i\0', 0, 'latin1') + 6 + 4;
  bytes.writeInt32LE(width - 1, at + 8);
  bytes.writeInt32LE(height - 1, at + 12);
  return bytes;
}

// Bakes in a child; returns its exit code, its lines on stderr and the most
// memory it held. That is the kernel's high-water mark of the child's own
// memory: its maxRSS starts at its parent's resident size at the fork.
function bakeInChild(args) {
  const script = `require(${JSON.stringify(path.join(root, 'lib', 'cli.js'))}).main(process.argv.slice(1)).then((code) => {
    process.stdout.write(/VmHWM:\\s*(\\d+) kB/.exec(require('node:fs').readFileSync('/proc/self/status', 'utf8'))[1]);
    process.exitCode = code;
  });`;
  const child = spawnSync(process.execPath, ['-e', script, 'bake', ...args], { encoding: 'utf8', timeout: 20000 });
  return { code: child.status, lines: child.stderr.trim().split('\n'), maxRssMiB: Number(child.stdout) / 1024 };
}

test('headers that claim huge images are refused at once, in bounded memory', () => {
  const cases = [
    [
      file('bomb.hdr', hdrClaiming('-Y 16384 +X 32768')),
      [],
      /bomb\.hdr: 32768 x 16384 is 536870912 texels, more than --max-texels 268435456; pass --max-texels 536870912 to bake it$/,
    ],
    [
      file('bomb2.hdr', hdrClaiming('-Y 16384 +X 32768')),
      ['--max-texels', '1073741824'],
      /bomb2\.hdr: truncated \.hdr data \(32768 x 16384 needs at least 65536 bytes of scanlines, the file has 64\)$/,
    ],
    [
      file('digits.hdr', hdrClaiming('-Y 99999999999999999999 +X 2')),
      [],
      /digits\.hdr: 2 x 100000000000000000000 is 200000000000000000000 texels, more than --max-texels/,
    ],
    [
      file('bomb.exr', exrClaiming(44000, 22000)),
      [],
      /bomb\.exr: 44000 x 22000 is 968000000 texels, more than --max-texels 268435456/,
    ],
    [
      file('bomb2.exr', exrClaiming(30000, 15000)),
      ['--max-texels', '1073741824'],
      /bomb2\.exr: truncated OpenEXR file \(30000 x 15000 texels cannot unpack from its \d+ bytes\)$/,
    ],
    [
      file('deep.exr', exrClaiming(8, 4, 2 | 0x800)),
      [],
      /deep\.exr: unreadable OpenEXR file \(.*Non-image files must have a 'type' attribute\)$/,
    ],
    [
      file('tiled.exr', exrClaiming(8, 4, 2 | 0x200)),
      [],
      /tiled\.exr: unreadable OpenEXR file \(Tiled image has no tile description attribute\.\)$/,
    ],
  ];
  for (const [input, options, message] of cases) {
    const out = path.join(dir, 'never', 'out');
    const { code, lines, maxRssMiB } = bakeInChild([input, '--out', out, ...options]);
    assert.equal(code, 1, input);
    assert.equal(lines.length, 1, lines.join('\n'));
    assert.match(lines[0], message);
    assert.ok(maxRssMiB < 200, `${path.basename(input)}: ${maxRssMiB.toFixed(0)} MiB`);
    assert.ok(!fs.existsSync(path.join(dir, 'never')), 'nothing created');
  }
});

test('a file larger than any panorama of --max-texels is refused by its size alone, one byte past the bound', async () => {
  const { decodeOffThread } = require('../lib/input/decode');
  // Uncompressed RGBA floats of every texel and a megabyte of header.
  const maxTexels = 1000;
  const largest = 16 * maxTexels + 2 ** 20;
  const sized = (name, bytes) => {
    const at = file(name, hdrClaiming('-Y 1 +X 1'));
    fs.truncateSync(at, bytes);
    return at;
  };
  const tooLarge = sized('too-large.hdr', largest + 1);
  await assert.rejects(decodeOffThread(tooLarge, { maxTexels }), {
    message: `${tooLarge}: ${largest + 1} bytes is larger than any panorama of maxTexels ${maxTexels} texels (at most ${largest} bytes)`,
  });
  // At the bound the file is read, and its bytes past the one scanline are what is wrong with it.
  const atBound = sized('at-bound.hdr', largest);
  await assert.rejects(
    decodeOffThread(atBound, { maxTexels }),
    (error) => !/larger than any panorama/.test(error.message),
  );
});

test('only regular files are read: a FIFO, a device and a folder are refused at once', () => {
  const fifo = path.join(dir, 'pipe.hdr');
  execFileSync('mkfifo', [fifo]);
  for (const [input, name] of [
    [fifo, 'pipe.hdr'],
    ['/dev/zero', 'zero'],
    [dir, path.basename(dir)],
  ]) {
    const { code, lines } = bakeInChild([input, '--out', path.join(dir, 'never')]);
    assert.equal(code, 1, input);
    assert.deepEqual(lines, [`glowsift: ${input}: not a regular file`], name);
  }
  assert.ok(!fs.existsSync(path.join(dir, 'never')));
});

test('NaN and infinite values are refused with their count and place, or set to 0 with --repair', async () => {
  const rgb = new Float32Array(64 * 32 * 3).fill(0.5);
  rgb[(1 * 64 + 3) * 3 + 1] = NaN;
  rgb[(20 * 64 + 40) * 3] = Infinity;
  const input = file('holes.exr', writeExr(64, 32, rgb));
  const out = path.join(dir, 'repaired');
  const refused = glowsift(['bake', input, '--out', out]);
  assert.equal(refused.code, 1);
  assert.equal(
    refused.stderr,
    `glowsift: ${input}: 2 values are NaN or infinite, the first at x 3, y 1 (--repair sets them to 0)\n`,
  );
  assert.ok(!fs.existsSync(out));

  const repaired = glowsift(['bake', input, '--out', out, '--repair', '--quiet']);
  assert.equal(repaired.code, 0, repaired.stderr);
  const manifest = JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8'));
  assert.ok(manifest.notes.includes('2 values that were NaN or infinite set to 0, the first at x 3, y 1'));
  for (const level of [0, 3, 5]) {
    const { readHdr } = require('../lib/formats/hdr');
    const { data } = await readHdr(fs.readFileSync(path.join(out, `specular_${level}.hdr`)));
    assert.ok(
      data.every((v) => v >= 0 && v < 0.6),
      `level ${level}: no value lost to NaN or infinity`,
    );
    const mean = data.reduce((a, b) => a + b, 0) / data.length;
    assert.ok(Math.abs(mean - 0.5) < 0.01, `level ${level} keeps its light: mean ${mean}`);
  }
  assert.ok(manifest.sh.radiance.flat().every(Number.isFinite));
});

test("a caller's map with NaN or infinite values: refused with their count and the first's place, or set to 0", async () => {
  const g = require('..');
  // 256 x 128 holds more floats than the engine's copy takes in one task, so
  // the values lie in different tasks; the first is not always in the first.
  const [w, h] = [256, 128];
  const at = (x, y, c) => 3 * (y * w + x) + c;
  for (const [holes, count, first] of [
    [[at(200, 100, 1), at(10, 120, 0)], 2, 'x 200, y 100'],
    [[at(200, 100, 1), at(10, 120, 0), at(3, 1, 2)], 3, 'x 3, y 1'],
  ]) {
    const data = new Float32Array(w * h * 3).fill(0.5);
    holes.forEach((k, i) => {
      data[k] = i % 2 ? -Infinity : NaN;
    });
    await assert.rejects(g.bake({ width: w, height: h, data }, { size: 16, levels: 2 }), {
      code: 'ERR_GLOWSIFT_INPUT',
      message: `map: ${count} values are NaN or infinite, the first at ${first} (repair: true sets them to 0)`,
    });
    const out = path.join(dir, `repaired-map-${count}`);
    const result = await g.bake({ width: w, height: h, data }, { out, size: 16, levels: 2, repair: true });
    assert.ok(
      result.manifest.notes.includes(`${count} values that were NaN or infinite set to 0, the first at ${first}`),
    );
    assert.ok(result.manifest.sh.radiance.flat().every(Number.isFinite), 'the repaired map bakes finite');
    assert.ok(Number.isNaN(data[holes[0]]), "the caller's own map is left as it was");
  }
});

test('an EXPOSURE that is not a positive number is refused, or left out with --repair', () => {
  const body = writeHdr(64, 32, new Float32Array(64 * 32 * 3).fill(2));
  for (const value of ['0', '-1', 'nan']) {
    const text = body
      .toString('latin1')
      .replace('FORMAT=32-bit_rle_rgbe\n', `FORMAT=32-bit_rle_rgbe\nEXPOSURE=${value}\n`);
    const input = file(`exposure${value}.hdr`, Buffer.from(text, 'latin1'));
    const out = path.join(dir, `exposure-${value}`);
    const refused = glowsift(['bake', input, '--out', out]);
    assert.equal(refused.code, 1);
    assert.equal(
      refused.stderr,
      `glowsift: ${input}: EXPOSURE=${value} is not a positive number (--repair leaves it out)\n`,
    );
    // Only the note is asked for: a small bake.
    const repaired = glowsift(['bake', input, '--out', out, '--repair', '--quiet', '--size', '32', '--levels', '2']);
    assert.equal(repaired.code, 0, repaired.stderr);
    const manifest = JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8'));
    assert.ok(manifest.notes.includes(`EXPOSURE=${value} left out: it is not a positive number`));
  }
});

test('finite in, finite out: values beyond a texel type are saturated and counted, sums beyond a float saturate', async () => {
  const g = require('..');
  const { read } = await import('ktx-parse');
  const [W, H] = [128, 64];
  const sun = new Float32Array(W * H * 3).fill(1);
  sun.fill(1e5, 3 * (20 * W + 30), 3 * (20 * W + 34)); // a 4-texel sun of 10^5
  sun.fill(-1e6, 3 * (40 * W + 90), 3 * (40 * W + 91));
  const huge = new Float32Array(W * H * 3).fill(1e38);
  for (const [map, format] of [
    [sun, 'rgba16f'],
    [huge, 'rgba16f'],
    [huge, 'rgba32f'],
  ]) {
    const out = path.join(tempDir(), 'finite');
    await g.bake({ width: W, height: H, data: map }, { size: 32, levels: 4, out, format });
    const text = fs.readFileSync(path.join(out, 'manifest.json'), 'utf8');
    assert.doesNotMatch(text, /null/, `${format}: a null in manifest.json`);
    const manifest = JSON.parse(text);
    for (const name of ['specular.ktx2', 'irradiance.ktx2']) {
      const level = read(new Uint8Array(fs.readFileSync(path.join(out, name)))).levels[0].levelData;
      const values =
        format === 'rgba16f'
          ? Array.from(new Uint16Array(level.slice().buffer), (h) => ((h & 0x7c00) === 0x7c00 ? Number.NaN : 0))
          : Array.from(new Float32Array(level.slice().buffer));
      assert.ok(values.every(Number.isFinite), `${format}: a non-finite value in ${name}`);
    }
    const saturated = manifest.files.filter((f) => f.saturated > 0);
    if (format === 'rgba16f') {
      assert.ok(
        saturated.some((f) => f.file === 'specular.ktx2'),
        JSON.stringify(manifest.files),
      );
      assert.ok(manifest.notes.some((n) => /^specular\.ktx2: \d+ values beyond the largest finite half/.test(n)));
    }
  }
});

// The 8 x 4 float fixture (one line a block) with one change made by `edit(bytes, blockAt)`,
// blockAt(k) the offset of block k.
function exrEdited(edit) {
  const bytes = Buffer.from(writeExr(8, 4, new Float32Array(8 * 4 * 3).fill(1)));
  const tableAt = bytes.length - 4 * (8 + 8 + 8 * 3 * 4);
  const blockAt = (k) => Number(bytes.readBigUInt64LE(tableAt + 8 * k));
  return edit(bytes, blockAt, tableAt) ?? bytes;
}

test('a block of an OpenEXR file out of place, repeated, cut or claiming too much is refused, in bounded memory', () => {
  for (const [name, bytes, message] of [
    ['far.exr', exrEdited((b, at) => void b.writeInt32LE(1e9, at(2))), /.*Unexpected data block y coordinate\./],
    ['twice.exr', exrEdited((b, at) => void b.writeInt32LE(0, at(1))), /.*Unexpected data block y coordinate\./],
    ['short.exr', exrEdited((b) => b.subarray(0, b.length - 3)), /.*Unexpected end of file\./],
    [
      'outside.exr',
      exrEdited((b, _, tableAt) => void b.writeBigUInt64LE(BigInt(b.length), tableAt)),
      /.*Unexpected end of file\./,
    ],
    [
      'zip-bomb.exr',
      exrEdited((b) => {
        // ZIP, 16 lines a block, in a window of 4096 x 16: one block of 96 bytes to hold 786432.
        b[b.indexOf('compression\0compression\0', 0, 'latin1') + 28] = 3;
        const window = b.indexOf('box2i\0', 0, 'latin1') + 10;
        b.writeInt32LE(4095, window + 8);
        b.writeInt32LE(15, window + 12);
      }),
      /truncated OpenEXR file \(4096 x 16 texels cannot unpack from its \d+ bytes\)/,
    ],
  ]) {
    const { code, lines, maxRssMiB } = bakeInChild([file(name, bytes), '--out', path.join(dir, `out-${name}`)]);
    assert.equal(code, 1, name);
    assert.equal(lines.length, 1, lines.join('\n'));
    const refusal = message.source.startsWith('truncated')
      ? message.source
      : `unreadable OpenEXR file \\(${message.source}\\)`;
    assert.match(lines[0], new RegExp(`${name.replace('.', '\\.')}: ${refusal}$`));
    assert.ok(maxRssMiB < 400, `${name}: ${maxRssMiB} MiB`);
  }
});

test('a file decodes off the JavaScript thread, and an abort while it decodes takes effect at once', async () => {
  const g = require('..');
  const [W, H] = [2048, 1024];
  const big = file('big.hdr', writeHdr(W, H, new Float32Array(W * H * 3).fill(0.5)));
  // The loop turns while the file is read and decoded, before the first step.
  let turns = 0;
  let turning = true;
  const turn = () => {
    turns++;
    if (turning) setImmediate(turn);
  };
  setImmediate(turn);
  const controller = new AbortController();
  let turnsAtAbort = -1;
  const baking = g.bake(big, {
    size: 16,
    levels: 2,
    signal: controller.signal,
    onProgress: () => {
      turnsAtAbort = turns;
      controller.abort();
    },
  });
  await assert.rejects(baking, { name: 'AbortError' });
  turning = false;
  assert.ok(turnsAtAbort > 5, `the loop turned ${turnsAtAbort} times while the file decoded`);
  const early = new AbortController();
  const decoding = g.bake(big, { size: 16, levels: 2, signal: early.signal });
  setImmediate(() => early.abort());
  await assert.rejects(decoding, { name: 'AbortError' });
});

test('an EXPOSURE that would turn texels to zero or infinity is refused, naming it', () => {
  for (const [exposures, pattern] of [
    [['1e300'], /EXPOSURE 1e\+300 \(the product of the header's EXPOSURE lines\) turns \d+ values to zero or infinity/],
    [
      ['2', '1e-320'],
      /EXPOSURE 2e-320 \(the product of the header's EXPOSURE lines\) turns \d+ values to zero or infinity/,
    ],
  ]) {
    const bytes = Buffer.from(writeHdr(64, 32, new Float32Array(64 * 32 * 3).fill(2)));
    const text = bytes
      .toString('latin1')
      .replace(
        'FORMAT=32-bit_rle_rgbe\n',
        `FORMAT=32-bit_rle_rgbe\n${exposures.map((e) => `EXPOSURE=${e}\n`).join('')}`,
      );
    const { code, lines } = bakeInChild([
      file('exposed.hdr', Buffer.from(text, 'latin1')),
      '--out',
      path.join(dir, 'out-exposed'),
    ]);
    assert.equal(code, 1);
    assert.match(lines[0], pattern);
  }
});

test('a missing engine is reported as itself, not as a problem with the input file', () => {
  const dir = tempDir();
  const input = path.join(dir, 'sky.hdr');
  fs.writeFileSync(input, writeHdr(64, 32, new Float32Array(64 * 32 * 3).fill(1)));
  const script = `require(${JSON.stringify(root)}).bake(${JSON.stringify(input)}).then(
    () => console.log('baked'), (error) => console.log(JSON.stringify({ message: error.message, code: error.code })))`;
  const child = spawnSync(process.execPath, ['-e', script], {
    encoding: 'utf8',
    env: { ...process.env, GLOWSIFT_ENGINE: path.join(dir, 'no-engine.node') },
  });
  const { message, code } = JSON.parse(child.stdout);
  assert.notEqual(code, 'ERR_GLOWSIFT_INPUT');
  assert.ok(!message.startsWith(input), message);
  assert.match(message, /no-engine\.node/);
});

'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const g = require('..');
const { engine } = require('../lib/native');
const { readHdr } = require('../lib/formats/hdr');
const { glowsift, tempDir } = require('./support/cli');
const { bakeFiles } = require('./support/files');
const { cubePointOf } = require('./support/sphere');

// The exact bake (the six exports' pipeline) of the built-in test environment at working size 64.
const out = path.join(tempDir(), 'bake');
const run = glowsift(['bake', '--exact', '--out', out, '--size', '64', '--format', 'rgba32f']);
const manifest = () => JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8'));

test('an exact bake writes every file the manifest lists, and nothing else', async () => {
  assert.equal(run.code, 0, run.stderr);
  assert.equal(run.stdout, '');
  assert.doesNotMatch(run.stderr, /^y=|complete!/m, 'no export line reaches the terminal');
  const m = manifest();
  assert.equal(m.input.source, 'built-in test environment (test1)');
  assert.deepEqual([m.input.width, m.input.height], [512, 256]);
  assert.deepEqual(m.options, {
    size: 64,
    levels: 6,
    irradianceSize: 64,
    format: 'rgba32f',
    zstd: 0,
    exact: true,
    targets: ['ktx', 'three', 'babylon', 'hdr', 'preview'],
    babylonIrradiance: 'sh',
  });
  assert.deepEqual(m.working, { width: 64, height: 32 });
  const names = m.files.map((f) => f.file);
  assert.deepEqual(names, bakeFiles(6));
  assert.deepEqual(fs.readdirSync(out).sort(), [...names, 'manifest.json'].sort());
  for (const f of m.files) assert.equal(fs.statSync(path.join(out, f.file)).size, f.bytes, f.file);
  for (const [k, f] of m.files.slice(0, 6).entries()) {
    assert.equal(f.level, k);
    assert.equal(f.roughness, k / 5);
    const image = await readHdr(fs.readFileSync(path.join(out, f.file)));
    assert.deepEqual([image.width, image.height], [64 >> k, 32 >> k]);
    assert.deepEqual([f.width, f.height], [64 >> k, 32 >> k]);
  }
});

test('the KTX2 cube maps parse back: six faces, the mip chain of the accepted face sizes', async () => {
  const { read, VK_FORMAT_R32G32B32A32_SFLOAT } = await import('ktx-parse');
  const specular = read(new Uint8Array(fs.readFileSync(path.join(out, 'specular.ktx2'))));
  assert.equal(specular.faceCount, 6);
  assert.equal(specular.vkFormat, VK_FORMAT_R32G32B32A32_SFLOAT);
  // Levels 64 and 32 wide give faces of 16 and 8; 16 wide would give 4, refused.
  assert.equal(specular.pixelWidth, 16);
  assert.equal(specular.pixelHeight, 16);
  assert.equal(specular.levelCount, 2);
  assert.deepEqual(
    specular.levels.map((l) => l.levelData.byteLength),
    [6 * 16 * 16 * 16, 6 * 8 * 8 * 16],
  );
  const entry = manifest().files.find((f) => f.file === 'specular.ktx2');
  assert.deepEqual(entry.levels, [
    { level: 0, roughness: 0, faceSize: 16 },
    { level: 1, roughness: 0.2, faceSize: 8 },
  ]);
  const irradiance = read(new Uint8Array(fs.readFileSync(path.join(out, 'irradiance.ktx2'))));
  assert.equal(irradiance.faceCount, 6);
  assert.equal(irradiance.levelCount, 1);
  assert.equal(irradiance.pixelWidth, 16);
});

test('the cube faces follow the KTX orientation: +Y holds the cap, the spot lies on -X toward +Z', async () => {
  const { read } = await import('ktx-parse');
  const cube = read(new Uint8Array(fs.readFileSync(path.join(out, 'specular.ktx2'))));
  const n = 16;
  const faces = new Float32Array(cube.levels[0].levelData.slice().buffer);
  const red = (face, row, column) => faces[((face * n + row) * n + column) * 4];
  assert.ok(red(2, n / 2, n / 2) > 0.8, 'the middle of +Y looks at the cap');
  assert.ok(red(3, n / 2, n / 2) < 0.01, '-Y is dark');
  // The spot at azimuth 2.5 is (-0.80, 0, 0.60): on -X, where columns run toward +Z,
  // at s = z / |x| = 0.75, the middle row; the lookups' corner alignment moves it
  // a little toward the face's centre.
  let best = [0, 0];
  for (let i = 0; i < n; i++) for (let j = 0; j < n; j++) if (red(1, i, j) > red(1, best[0], best[1])) best = [i, j];
  assert.ok(best[1] >= 0.65 * n && best[1] <= 0.9 * n, `spot column ${best[1]}`);
  assert.ok(Math.abs(best[0] - n / 2) <= 1.5, `spot row ${best[0]}`);
});

// The default bake looks up each texel at its centre; the exact one keeps
// the exports' lookups (texel corners, their own panorama mapping), up to
// about two texels off. A face mirrored or turned moves a spot this far off
// its middle by a quarter of the face or more.
test('both bakes put a spot off the middle of each face where the KTX convention puts it', async () => {
  const { read } = await import('ktx-parse');
  const [w, h] = [1024, 512];
  const spots = [
    [1, 0.3, -0.45],
    [-1, -0.25, 0.4],
    [0.35, 1, 0.3],
    [-0.3, -1, 0.4],
    [0.3, -0.4, 1],
    [0.45, 0.25, -1],
  ].map((d) => d.map((c) => c / Math.hypot(...d)));
  const map = new Float32Array(w * h * 3).fill(0.1);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const t = (Math.PI * (y + 0.5)) / h;
      const p = 2 * Math.PI * ((x + 0.5) / w - 0.5);
      const d = [Math.sin(t) * Math.cos(p), Math.cos(t), Math.sin(t) * Math.sin(p)];
      if (spots.some((s) => s[0] * d[0] + s[1] * d[1] + s[2] * d[2] > Math.cos((3 * Math.PI) / 180)))
        map.fill(100, 3 * (y * w + x), 3 * (y * w + x) + 3);
    }
  for (const [name, options, tolerance] of [
    ['default', { size: 64 }, 0.25],
    ['exact', { exact: true, size: 256 }, 2.5],
  ]) {
    const dir = path.join(tempDir(), 'spots');
    await g.bake({ width: w, height: h, data: map }, { ...options, out: dir, format: 'rgba32f', targets: 'ktx' });
    const cube = read(new Uint8Array(fs.readFileSync(path.join(dir, 'specular.ktx2'))));
    fs.rmSync(dir, { recursive: true });
    const faces = new Float32Array(cube.levels[0].levelData.slice().buffer);
    const n = cube.pixelWidth;
    for (const spot of spots) {
      const want = cubePointOf(spot, n);
      // The spot's centroid on that face.
      const sums = [0, 0, 0];
      for (let i = 0; i < n; i++)
        for (let j = 0; j < n; j++) {
          const v = faces[((want.face * n + i) * n + j) * 4];
          if (v > 1) [sums[0], sums[1], sums[2]] = [sums[0] + v, sums[1] + v * i, sums[2] + v * j];
        }
      const seen = [sums[1] / sums[0], sums[2] / sums[0]];
      const off = Math.hypot(seen[0] - want.row, seen[1] - want.column);
      assert.ok(off < tolerance, `${name}, face ${want.face}: spot at ${seen}, expected ${[want.row, want.column]}`);
    }
  }
});

// The built-in test environment halved by nextlevel down to `width`.
function halvedTest1(width) {
  let map = new Float32Array(512 * 256 * 3);
  g.test1(map, 512, 256);
  for (let w = 512; w > width; w /= 2) {
    const half = new Float32Array(map.length / 4);
    g.nextlevel(map, w, w / 2, half);
    map = half;
  }
  return map;
}

// The sum of every texel of a cube, and the sum of their squares (which a
// wider lobe lowers), as the exports alone make it at `size` a face and
// `roughness`: the halving 4 x the face (8 at least) wide prefiltered,
// getCubmap's six faces of it, each halved by nextlevel down to `size`.
async function exportsCube(size, roughness) {
  const n = Math.max(size, 8);
  const map = halvedTest1(4 * n);
  const filtered = new Float32Array(map.length);
  await engine().prefilter(map, 4 * n, 2 * n, roughness, filtered);
  const totals = { sum: 0, squares: 0 };
  for (let dir = 0; dir < 6; dir++) {
    let face = new Float32Array(n * n * 3);
    await engine().getCubmap(filtered, 4 * n, 2 * n, dir, face);
    for (let s = n; s > size; s /= 2) {
      const half = new Float32Array(face.length / 4);
      await engine().nextlevel(face, s, s, half);
      face = half;
    }
    for (const v of face) add(totals, v);
  }
  return totals;
}

function add(totals, v) {
  totals.sum += v;
  totals.squares += v * v;
}

function assertTotals(got, want, tolerance, what) {
  for (const key of ['sum', 'squares'])
    assert.ok(
      Math.abs(got[key] - want[key]) <= tolerance * want[key],
      `${what} ${key}: ${got[key]} against ${want[key]}`,
    );
}

// environment.env's images: after 8 magic bytes, a NUL-terminated JSON
// header whose positions count from the byte after it.
function envImages(bytes) {
  const end = bytes.indexOf(0, 8);
  const header = JSON.parse(bytes.subarray(8, end).toString('utf8'));
  return header.specular.mipmaps.map(({ position, length }) =>
    bytes.subarray(end + 1 + position, end + 1 + position + length),
  );
}

test("an exact bake's renderer chains are the exports' own: each mip the prefilter at its renderer's roughness", async () => {
  const { read } = await import('ktx-parse');
  const { decode } = await import('fast-png');
  const ktx = (file) => read(new Uint8Array(fs.readFileSync(path.join(out, file))));
  const floats = (level) => new Float32Array(level.levelData.slice().buffer);
  const pmrem = ktx('pmrem.ktx2');
  // A 16 face: three.js's mips 16 and 8 (maxLod 1), mip 1 at roughness 1.
  assert.deepEqual([pmrem.pixelWidth, pmrem.levelCount, pmrem.faceCount], [16, 2, 6]);
  assert.deepEqual(floats(pmrem.levels[0]), floats(ktx('specular.ktx2').levels[0]), 'mip 0 is the mirror');
  const texels = { sum: 0, squares: 0 };
  for (const [k, v] of floats(pmrem.levels[1]).entries()) if (k % 4 !== 3) add(texels, v);
  assertTotals(texels, await exportsCube(8, 1), 1e-5, 'three.js mip 1');
  // Babylon.js's mips 16 down to 1, mip m at alpha 2^(m / 0.8) / 16, in RGBD:
  // rgb = (c / 255)^2.2 / (a / 255).
  const images = envImages(fs.readFileSync(path.join(out, 'environment.env')));
  assert.equal(images.length, 6 * 5);
  for (let m = 1; m < 5; m++) {
    const decoded = { sum: 0, squares: 0 };
    for (const image of images.slice(6 * m, 6 * m + 6)) {
      const png = decode(image);
      assert.deepEqual([png.width, png.channels], [16 >> m, 4]);
      for (let k = 0; k < png.data.length; k += 4)
        for (let c = 0; c < 3; c++) add(decoded, (png.data[k + c] / 255) ** 2.2 / (png.data[k + 3] / 255));
    }
    assertTotals(decoded, await exportsCube(16 >> m, Math.sqrt(2 ** (m / 0.8) / 16)), 0.01, `Babylon.js mip ${m}`);
  }
});

test('the manifest holds the SH9 of a direct calcSH9 call on the working map', () => {
  const map = halvedTest1(64);
  const coefficients = new Float32Array(27);
  const matrices = new Float32Array(48);
  g.calcSH9(map, 64, 32, coefficients, matrices);
  const { sh } = manifest();
  assert.deepEqual(sh.coefficients.flat(), Array.from(coefficients));
  assert.deepEqual([...sh.matrices.red, ...sh.matrices.green, ...sh.matrices.blue], Array.from(matrices));
  assert.equal(sh.order.length, 9);
});

test('an exact bake() in JavaScript returns the maps and the SH, and writes nothing without out', async () => {
  const map = new Float32Array(64 * 32 * 3).fill(0.5);
  const result = await g.bake({ width: 64, height: 32, data: map }, { exact: true, levels: 3, irradianceSize: 16 });
  assert.equal(result.manifest, undefined);
  assert.deepEqual(
    result.levels.map((l) => [l.width, l.roughness]),
    [
      [64, 0],
      [32, 0.5],
      [16, 1],
    ],
  );
  assert.deepEqual([result.irradiance.width, result.irradiance.height], [16, 8]);
  // A constant map stays close to constant through every step.
  for (const level of result.levels) for (const v of level.data) assert.ok(Math.abs(v - 0.5) < 1e-4);
  assert.ok(Math.abs(result.sh.coefficients[0] - 0.5 * 4 * Math.PI * 0.28209479177387814) < 1e-3);
  await assert.rejects(
    g.bake({ width: 64, height: 31, data: map }, { exact: true }),
    /map: a lat-long map must be twice as wide as it is high; got 64 x 31/,
  );
  await assert.rejects(
    g.bake({ width: 64, height: 32, data: map.subarray(1) }),
    /map: data must be a Float32Array of at least 6144 floats/,
  );
});

test('the preview decodes as a PNG of every tile', async () => {
  const { decode } = await import('fast-png');
  const png = decode(fs.readFileSync(path.join(out, 'preview.png')));
  // Three tiles of 256 x 128 a row with 4-pixel gaps; nine tiles: three rows.
  assert.deepEqual([png.width, png.height, png.channels], [3 * 256 + 4 * 4, 3 * 128 + 4 * 4, 3]);
  assert.equal(manifest().files.find((f) => f.file === 'preview.png').tiles.length, 9);
});

test("an exact bake's manifest gives its SH in the default bake's form: the same radiance for the same map", async () => {
  // Every one of the nine basis functions with a weight of its own.
  const [W, H] = [256, 128];
  const data = new Float32Array(W * H * 3);
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W; x++) {
      const t = (Math.PI * (y + 0.5)) / H;
      const p = 2 * Math.PI * ((x + 0.5) / W - 0.5);
      const [dx, dy, dz] = [Math.sin(t) * Math.cos(p), Math.cos(t), Math.sin(t) * Math.sin(p)];
      const v = 2 + 0.3 * dx + 0.5 * dy - 0.4 * dz + 0.6 * dx * dy - 0.5 * dy * dz;
      data.fill(
        v + 0.25 * (3 * dz * dz - 1) + 0.45 * dx * dz + 0.35 * (dx * dx - dy * dy),
        3 * (y * W + x),
        3 * (y * W + x) + 3,
      );
    }
  const manifestOf = async (options) => {
    const dir = path.join(tempDir(), 'sh');
    await g.bake({ width: W, height: H, data }, { out: dir, levels: 2, ...options });
    return JSON.parse(fs.readFileSync(path.join(dir, 'manifest.json'), 'utf8'));
  };
  const exact = (await manifestOf({ exact: true, size: 256 })).sh;
  const cube = (await manifestOf({ size: 64 })).sh;
  // The exports' arithmetic on a lat-long map is a few percent off the cube's projection.
  const scale = cube.radiance[0][0];
  for (const part of ['radiance', 'irradiance'])
    for (let k = 0; k < 9; k++)
      assert.ok(
        Math.abs(exact[part][k][0] - cube[part][k][0]) < 0.05 * Math.abs(cube[part][k][0]) + 1e-3 * scale,
        `${part} ${k}: ${exact[part][k][0]} against ${cube[part][k][0]}`,
      );
});

test('refusals from bake(): one line naming the option as bake() spells it, a stable code, the option', async () => {
  for (const [options, code, option, message] of [
    [
      { size: 100 },
      'ERR_GLOWSIFT_OPTION',
      'size',
      /^size: expected a power of two .* levels 6 can halve 5 times, got 100$/,
    ],
    [{ maxTexels: 0 }, 'ERR_GLOWSIFT_OPTION', 'maxTexels', /^maxTexels: expected a whole number from 1 to/],
    [{ splitSun: 'yes' }, 'ERR_GLOWSIFT_OPTION', 'splitSun', /^splitSun: expected true or false, got yes$/],
    [
      { targets: 'ktx,unity' },
      'ERR_GLOWSIFT_OPTION',
      'targets',
      /^targets: expected a comma-separated list of ktx, three, babylon, hdr, preview, got ktx,unity$/,
    ],
    [
      { babylonIrradiance: 'sg' },
      'ERR_GLOWSIFT_OPTION',
      'babylonIrradiance',
      /^babylonIrradiance: expected sh or cube, got sg$/,
    ],
  ])
    await assert.rejects(g.bake(undefined, options), (e) => {
      assert.equal(e.name, 'BakeError');
      assert.deepEqual([e.code, e.option], [code, option]);
      assert.match(e.message, message);
      return true;
    });
  const missing = path.join(tempDir(), 'missing.hdr');
  await assert.rejects(g.bake(missing), { code: 'ERR_GLOWSIFT_INPUT', message: `${missing}: no such file` });
  const holes = { width: 8, height: 4, data: new Float32Array(96).fill(Number.NaN) };
  await assert.rejects(g.bake(holes), { code: 'ERR_GLOWSIFT_INPUT', message: /\(repair: true sets them to 0\)$/ });
  await assert.rejects(g.bake({ width: 9, height: 4, data: new Float32Array(108) }), {
    code: 'ERR_GLOWSIFT_INPUT_SIZE',
  });
});

test("the manifest names the input by its file name, not the machine's path; faces finer than the input resolves are noted", async () => {
  const dir = tempDir();
  const input = path.join(dir, 'deep', 'sky.hdr');
  fs.mkdirSync(path.dirname(input));
  fs.writeFileSync(input, require('./support/hdr').writeHdr(64, 32, new Float32Array(64 * 32 * 3).fill(1)));
  const r = await g.bake(input, { out: path.join(dir, 'out'), size: 64, levels: 2, targets: 'ktx' });
  assert.equal(r.manifest.input.source, 'sky.hdr');
  // 64 wide: faces of about 16 resolved, so 64 is over twice that; 32 is not.
  assert.deepEqual(r.manifest.notes, [
    'faces of 64 texels: the 64 x 32 input resolves about 16, and faces over 32 add no detail to it',
  ]);
  const fine = await g.bake(input, { out: path.join(dir, 'fine'), size: 32, levels: 2, targets: 'ktx' });
  assert.deepEqual(fine.manifest.notes, []);
});

// A bake filters only what its targets' files are made of, and each file is
// the same bytes as the whole bake's.
test('a bake of some targets makes only their maps, and writes the same files as a bake of all', async () => {
  const dir = tempDir();
  const options = { size: 32, levels: 3, force: true };
  const all = await g.bake(undefined, { ...options, out: path.join(dir, 'all') });
  const bytes = (folder, file) => fs.readFileSync(path.join(dir, folder, file));
  for (const [targets, levelsPastMirror, latLong] of [
    ['three', false, false],
    ['babylon', false, false],
    ['ktx', true, false],
    ['hdr', true, true],
    ['preview', true, true],
  ]) {
    const some = await g.bake(undefined, { ...options, out: path.join(dir, targets), targets });
    for (const level of some.levels.slice(1)) {
      assert.equal(level.faces.length > 0, levelsPastMirror, `${targets}: level ${level.level}'s faces`);
      assert.equal(level.data.length > 0, latLong, `${targets}: level ${level.level}'s lat-long map`);
    }
    for (const { file } of some.manifest.files)
      assert.ok(bytes(targets, file).equals(bytes('all', file)), `${targets}: ${file}`);
  }
  assert.ok(all.levels.every((level) => level.faces.length > 0 && level.data.length > 0));
});

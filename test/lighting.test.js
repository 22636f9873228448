'use strict';
// The default bake against references computed here from the definitions:
// a constant map, a brute-force GGX convolution, the energy of every level,
// a brute-force irradiance, a plain numerical DFG integral and the
// directions of known landmarks.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const g = require('..');
const s = require('./support/sphere');
const { tempDir } = require('./support/cli');

// A lat-long map whose texel at direction d is f(d), at texel centres.
function panorama(width, f) {
  const height = width / 2;
  const data = new Float32Array(width * height * 3);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const t = (Math.PI * (y + 0.5)) / height;
      const p = 2 * Math.PI * ((x + 0.5) / width - 0.5);
      data.fill(
        f([Math.sin(t) * Math.cos(p), Math.cos(t), Math.sin(t) * Math.sin(p)]),
        (y * width + x) * 3,
        (y * width + x) * 3 + 3,
      );
    }
  return { width, height, data };
}

const SUN = s.texelDirection(0, 20, 45, 64); // a direction off every axis
const sunny = panorama(512, (d) => (s.dot(d, SUN) > Math.cos((4 * Math.PI) / 180) ? 100 : 0.1));

test('a constant map gives that constant in every texel of every output', async () => {
  const r = await g.bake(
    panorama(128, () => 0.75),
    { size: 32, levels: 4 },
  );
  const maps = [r.cube.faces, ...r.levels.flatMap((l) => [l.faces, l.data]), r.irradiance.faces, r.irradiance.data];
  for (const data of maps) for (const v of data) assert.ok(Math.abs(v / 0.75 - 1) < 1e-4, `${v}`);
  for (const n of [[0, 1, 0], [0.6, 0, -0.8], s.texelDirection(3, 1, 2, 4)])
    assert.ok(Math.abs(s.shSum(r.sh.irradiance, n) - 0.75) < 1e-4);
  assert.ok(Math.abs(r.sh.radiance[0] - 0.75 * 0.28209479 * 4 * Math.PI) < 1e-4);
});

test('each level keeps the energy of the input and is within 5 % of a brute-force GGX convolution at the 99.5th percentile, across face edges too', async () => {
  const N = 128;
  const r = await g.bake(sunny, { size: N, levels: 6 });
  const source = s.cubeTexels(N);
  const inputMean = s.latLongMean(sunny);
  assert.ok(Math.abs(s.cubeMean(r.cube.faces, N) / inputMean - 1) < 0.005, 'the source cube');
  for (const level of r.levels.slice(1)) {
    const mean = s.cubeMean(level.faces, level.size);
    assert.ok(Math.abs(mean / inputMean - 1) < 0.005, `level ${level.level}: mean ${mean} against ${inputMean}`);
    // Every edge texel, and an even spread of the others (all of them on small levels).
    const texels = s.cubeTexels(level.size);
    const edge = (t) => t.i === 0 || t.j === 0 || t.i === level.size - 1 || t.j === level.size - 1;
    const chosen = texels.filter(
      (t, k) => (edge(t) && k % 2 === 0) || k % Math.max(1, Math.floor(texels.length / 800)) === 0,
    );
    const error = (t) => {
      const reference = s.ggxReference(source, r.cube.faces, t.d, level.roughness);
      return Math.abs(level.faces[3 * t.index] - reference) / reference;
    };
    const errors = chosen.map((t) => ({ edge: edge(t), e: error(t) }));
    const p995 = s.percentile(
      errors.map((x) => x.e),
      0.995,
    );
    const edges = s.percentile(
      errors.filter((x) => x.edge).map((x) => x.e),
      0.995,
    );
    assert.ok(p995 < 0.05, `level ${level.level} (roughness ${level.roughness}): ${(100 * p995).toFixed(2)} %`);
    assert.ok(edges < 0.05, `level ${level.level} at face edges: ${(100 * edges).toFixed(2)} %`);
  }
});

test('levels far finer than their lobe, evaluated coarser and read bilinearly, stay within 5 % of the brute force', async () => {
  // At a face size of 256, levels 2 to 4 are evaluated on smaller cubes.
  const N = 256;
  const r = await g.bake(sunny, { size: N, levels: 6 });
  const source = s.cubeTexels(N);
  for (const level of r.levels.slice(2, 5)) {
    const texels = s.cubeTexels(level.size);
    const chosen = texels.filter((_, k) => k % Math.max(1, Math.floor(texels.length / 200)) === 0);
    const errors = chosen.map((t) => {
      const reference = s.ggxReference(source, r.cube.faces, t.d, level.roughness);
      return Math.abs(level.faces[3 * t.index] - reference) / reference;
    });
    const p995 = s.percentile(errors, 0.995);
    assert.ok(p995 < 0.05, `level ${level.level} (${level.size} a face): ${(100 * p995).toFixed(2)} %`);
  }
});

test('the irradiance is E / pi: SH against a brute-force integral, and the cube too', async () => {
  // A map of bands 0 to 2 only, whose irradiance the nine coefficients hold exactly.
  const smooth = panorama(256, ([x, y, z]) => 1 + 0.5 * y + 0.3 * x * z + 0.2 * (x * x - y * y));
  const r = await g.bake(smooth, { size: 32, levels: 2 });
  const source = s.cubeTexels(32);
  const normals = s.cubeTexels(4).map((t) => t.d);
  for (const n of normals) {
    const reference = s.irradianceReference(source, r.cube.faces, n);
    assert.ok(Math.abs(s.shSum(r.sh.irradiance, n) / reference - 1) < 0.005, `SH at ${n}`);
  }
  // The radiance coefficients: a plain projection over the same cube.
  const projected = Array.from({ length: 9 }, (_, k) => {
    const basis = (d) =>
      s.shSum(
        Array.from({ length: 27 }, (_, j) => (Math.floor(j / 3) === k ? 1 : 0)),
        d,
      );
    return source.reduce((sum, t) => sum + r.cube.faces[3 * t.index] * basis(t.d) * t.omega, 0);
  });
  for (const [k, c] of projected.entries())
    assert.ok(Math.abs(r.sh.radiance[3 * k] - c) < 2e-3 * Math.max(1, Math.abs(c)), `coefficient ${k}`);

  const sun = await g.bake(sunny, { size: 64, levels: 2 });
  const sunSource = s.cubeTexels(64);
  let worst = 0;
  let peak = 0;
  for (const t of s.cubeTexels(32)) {
    const reference = s.irradianceReference(sunSource, sun.cube.faces, t.d);
    peak = Math.max(peak, reference);
    worst = Math.max(worst, Math.abs(sun.irradiance.faces[3 * t.index] - reference));
  }
  assert.ok(worst < 0.01 * peak, `irradiance cube off by ${worst} of a peak ${peak}`);
});

test('the DFG table matches a plain numerical integral', async () => {
  const r = await g.bake(
    panorama(64, () => 1),
    { size: 8, levels: 1 },
  );
  const { size, data } = r.dfg;
  // A midpoint rule over the hemisphere of l, fine in theta where the lobe is.
  function integral(nv, roughness) {
    const a2 = roughness ** 4;
    const v = [Math.sqrt(1 - nv * nv), 0, nv];
    let a = 0;
    let b = 0;
    const T = 1500;
    const P = 300;
    for (let i = 0; i < T; i++) {
      const theta = ((i + 0.5) / T) * (Math.PI / 2);
      for (let k = 0; k < P; k++) {
        const phi = ((k + 0.5) / P) * 2 * Math.PI;
        const l = [Math.sin(theta) * Math.cos(phi), Math.sin(theta) * Math.sin(phi), Math.cos(theta)];
        const h = [v[0] + l[0], v[1] + l[1], v[2] + l[2]].map((c, _, all) => c / Math.hypot(...all));
        const nh = h[2];
        const vh = s.dot(v, h);
        const nl = l[2];
        const d = a2 / (Math.PI * (nh * nh * (a2 - 1) + 1) ** 2);
        const vis = 0.5 / (nl * Math.sqrt(nv * nv * (1 - a2) + a2) + nv * Math.sqrt(nl * nl * (1 - a2) + a2));
        const fc = (1 - vh) ** 5;
        const w = d * vis * nl * Math.sin(theta) * (Math.PI / 2 / T) * ((2 * Math.PI) / P);
        a += (1 - fc) * w;
        b += fc * w;
      }
    }
    return [a, b];
  }
  for (const [column, row] of [
    [20, 60],
    [64, 40],
    [115, 100],
    [40, 127],
  ]) {
    const [a, b] = integral((column + 0.5) / size, (row + 0.5) / size);
    const at = 2 * (row * size + column);
    assert.ok(
      Math.abs(data[at] - a) < 0.01 && Math.abs(data[at + 1] - b) < 0.01,
      `(${column}, ${row}): ${data[at]}, ${data[at + 1]} against ${a}, ${b}`,
    );
  }
});

test('a bright texel at a known direction comes out at that direction in every output', async () => {
  // The texel's own centre direction, in the lat-long convention.
  const [W, H, X, Y] = [256, 128, 200, 37];
  const map = { width: W, height: H, data: new Float32Array(W * H * 3).fill(0.01) };
  map.data.fill(5000, (Y * W + X) * 3, (Y * W + X) * 3 + 3);
  const t = (Math.PI * (Y + 0.5)) / H;
  const p = 2 * Math.PI * ((X + 0.5) / W - 0.5);
  const where = [Math.sin(t) * Math.cos(p), Math.cos(t), Math.sin(t) * Math.sin(p)];
  const out = path.join(tempDir(), 'landmark');
  const r = await g.bake(map, { size: 64, levels: 3, out, format: 'rgba32f' });
  const brightest = (faces, n) =>
    s.cubeTexels(n).reduce((best, c) => (faces[3 * c.index] > faces[3 * best.index] ? c : best));
  const angle = (d) => (Math.acos(Math.min(1, s.dot(d, where))) * 180) / Math.PI;
  assert.ok(angle(brightest(r.cube.faces, 64).d) < 1.5, 'source cube');
  assert.ok(angle(brightest(r.levels[1].faces, 32).d) < 3, 'level 1');
  assert.ok(angle(brightest(r.irradiance.faces, 32).d) < 4, 'irradiance');
  const level0 = r.levels[0];
  let best = 0;
  for (let k = 0; k < level0.width * level0.height; k++) if (level0.data[3 * k] > level0.data[3 * best]) best = k;
  assert.deepEqual(
    [best % level0.width, Math.floor(best / level0.width)],
    [Math.floor((X * level0.width) / W), Math.floor((Y * level0.height) / H)],
  );
  const shPeak = s.cubeTexels(16).reduce((a, c) => (s.shSum(r.sh.radiance, c.d) > s.shSum(r.sh.radiance, a.d) ? c : a));
  assert.ok(angle(shPeak.d) < 10, 'SH radiance in three.js order');
  // The file holds the same faces, as a cube map in the KTX order.
  const { read, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R16G16_SFLOAT } = await import('ktx-parse');
  const ktx = read(new Uint8Array(fs.readFileSync(path.join(out, 'specular.ktx2'))));
  assert.deepEqual(
    [ktx.vkFormat, ktx.faceCount, ktx.levelCount, ktx.pixelWidth],
    [VK_FORMAT_R32G32B32A32_SFLOAT, 6, 3, 64],
  );
  const mip0 = new Float32Array(ktx.levels[0].levelData.slice().buffer);
  const c = brightest(r.cube.faces, 64);
  assert.equal(mip0[4 * c.index], r.cube.faces[3 * c.index]);
  const dfg = read(new Uint8Array(fs.readFileSync(path.join(out, 'dfg.ktx2'))));
  assert.deepEqual(
    [dfg.vkFormat, dfg.faceCount, dfg.pixelWidth, dfg.pixelHeight],
    [VK_FORMAT_R16G16_SFLOAT, 1, 128, 128],
  );
  const manifest = JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8'));
  const cube = manifest.files.find((f) => f.file === 'specular.ktx2');
  assert.deepEqual(cube.levels, [
    { mip: 0, roughness: 0, faceSize: 64 },
    { mip: 1, roughness: 0.5, faceSize: 32 },
    { mip: 2, roughness: 1, faceSize: 16 },
  ]);
  assert.deepEqual(manifest.sh.radiance.flat(), Array.from(r.sh.radiance));
});

test('panoramas of any size within 1 % of 2:1 are taken; every output is finite; every preview tile has its label', async () => {
  const out = path.join(tempDir(), 'odd');
  const r = await g.bake(
    { width: 1000, height: 500, data: panorama(1000, ([x, y]) => 2 + x + y).data },
    { size: 32, levels: 3, out },
  );
  for (const data of [r.cube.faces, ...r.levels.map((l) => l.faces), r.irradiance.faces, r.sh.radiance, r.dfg.data])
    assert.ok(data.every(Number.isFinite));
  const { decode } = await import('fast-png');
  const png = decode(fs.readFileSync(path.join(out, 'preview.png')));
  const tiles = JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8')).files.find(
    (f) => f.file === 'preview.png',
  ).tiles;
  assert.deepEqual(tiles, [
    'input',
    'level 0  r 0.00',
    'level 1  r 0.50',
    'level 2  r 1.00',
    'irradiance',
    'sh irradiance',
  ]);
  tiles.forEach((_, k) => {
    // White glyph pixels on the dark band at the tile's top-left corner.
    const [left, top] = [4 + (k % 3) * 260 + 2, 4 + Math.floor(k / 3) * 132 + 2];
    let lit = 0;
    for (let y = top; y < top + 7; y++)
      for (let x = left; x < left + 30; x++) if (png.data[(y * png.width + x) * 3] === 255) lit++;
    assert.ok(lit > 10, `tile ${k} has its label`);
  });
  await assert.rejects(
    g.bake({ width: 1000, height: 480, data: new Float32Array(1000 * 480 * 3) }),
    /twice as wide as it is high \(within 1 %\)/,
  );
});

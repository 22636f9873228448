'use strict';
// Maps that hold more than a small disc: a textured sky over a sharp
// horizon, a bright window, a disc too large to be a directional light,
// white noise as fine as the cube. Every output against references written
// here from the definitions, over every panorama texel.
const test = require('node:test');
const assert = require('node:assert/strict');
const g = require('..');
const s = require('./support/sphere');

const DEGREE = Math.PI / 180;

// Ripples in azimuth and elevation over a gradient; ground at 0.1 below a
// sharp horizon.
const texturedSky = (d, t, p) =>
  d[1] < 0 ? 0.1 : 1 + 0.5 * d[1] + 0.25 * Math.sin(3 * p) * Math.sin(2 * t) + 0.1 * Math.sin(29 * p + 7 * t);

// The map of `radiance` at texel centres, and its texels as columns (x, y,
// z, solid angle, value) for the brute-force loops.
function mapOf(width, radiance) {
  const texels = s.latLongTexels(width);
  const data = new Float32Array(texels.length * 3);
  const column = () => new Float64Array(texels.length);
  const columns = { x: column(), y: column(), z: column(), omega: column(), value: column() };
  texels.forEach((t, k) => {
    t.value = radiance(t);
    data.fill(t.value, 3 * k, 3 * k + 3);
    [columns.x[k], columns.y[k], columns.z[k]] = t.d;
    columns.omega[k] = t.omega;
    columns.value[k] = t.value;
  });
  return { map: { width, height: width / 2, data }, texels, columns };
}

// A window `w` x `h` degrees (azimuth x elevation) at (elevation, azimuth).
const windowAt =
  (elevation, azimuth, w, h, ratio) =>
  ({ d, t, p }) => {
    const e = Math.asin(d[1]) / DEGREE;
    let a = Math.abs(p / DEGREE - azimuth);
    a = Math.min(a, 360 - a);
    return texturedSky(d, t, p) + (a <= w / 2 && Math.abs(e - elevation) <= h / 2 ? ratio : 0);
  };
const discAt =
  (centre, diameter, ratio) =>
  ({ d, t, p }) =>
    texturedSky(d, t, p) + (s.dot(d, centre) > Math.cos((diameter / 2) * DEGREE) ? ratio : 0);

// sum L w K(n.l) / sum w K(n.l) over the panorama's texels, for K the GGX
// kernel D(h) (n.l) (n = v) or, with roughness null, (1 / pi) sum L w (n.l).
function reference({ x, y, z, omega, value }, n, roughness) {
  const a2 = roughness === null ? 0 : roughness ** 4;
  let sum = 0;
  let weight = 0;
  for (let k = 0; k < x.length; k++) {
    const nl = n[0] * x[k] + n[1] * y[k] + n[2] * z[k];
    if (nl <= 0) continue;
    let w = nl * omega[k];
    if (roughness !== null) {
      const den = ((1 + nl) / 2) * (a2 - 1) + 1;
      w *= a2 / (Math.PI * den * den);
    }
    sum += value[k] * w;
    weight += w;
  }
  return roughness === null ? sum / Math.PI : sum / weight;
}

// An even spread of `count` texels of a cube of `size`, and as many again
// from each band of angles [from, to] (degrees) around `near`.
function chosen(size, count, near, bands = []) {
  const all = s.cubeTexels(size);
  const spread = (list) => list.filter((_, k) => k % Math.max(1, Math.floor(list.length / count)) === 0);
  const angle = (t) => Math.acos(Math.max(-1, Math.min(1, s.dot(t.d, near)))) / DEGREE;
  return [
    ...spread(all),
    ...bands.flatMap(([from, to]) => spread(all.filter((t) => angle(t) >= from && angle(t) <= to))),
  ];
}

function errorsOf(faces, columns, cells, roughness) {
  return cells.map((c) => {
    const expected = reference(columns, c.d, roughness);
    return Math.abs(faces[3 * c.index] - expected) / expected;
  });
}

const summary = (errors) =>
  `p99.5 ${(100 * s.percentile(errors, 0.995)).toFixed(2)} %, max ${(100 * Math.max(...errors)).toFixed(2)} %`;

const CASES = [
  // Lit 400 times the sky over 10 x 5 degrees: no compact source.
  { name: 'a 10 x 5 degree window', radiance: windowAt(20, -60, 10, 5, 400), centre: [0.47, 0.34, -0.81] },
  // A soft box: too faint to be bright texels, too large for the kernels' cells.
  { name: 'a 30 x 15 degree soft box', radiance: windowAt(10, 30, 30, 15, 20), centre: [0.85, 0.17, 0.49] },
  // 12 degrees across: no directional light, nor a compact source.
  { name: 'a 12 degree disc', radiance: discAt([0.66, 0.5, 0.56], 12, 3000), centre: [0.66, 0.5, 0.56] },
];

for (const { name, radiance, centre } of CASES) {
  test(`${name} on a textured sky over a sharp horizon: the irradiance and every level against brute force`, async () => {
    const { map, columns } = mapOf(512, radiance);
    const r = await g.bake(map, { size: 64, levels: 5 });
    assert.deepEqual(r.lights, []);
    // Near the source, and where its horizon cuts across it.
    const bands = [
      [0, 20],
      [75, 105],
    ];
    const irradiance = errorsOf(r.irradiance.faces, columns, chosen(32, 150, centre, bands), null);
    assert.ok(
      s.percentile(irradiance, 0.995) < 0.01 && Math.max(...irradiance) < 0.02,
      `irradiance: ${summary(irradiance)}`,
    );
    for (const level of r.levels.slice(1)) {
      const errors = errorsOf(level.faces, columns, chosen(level.size, 150, centre, bands), level.roughness);
      assert.ok(
        s.percentile(errors, 0.995) < 0.01 && Math.max(...errors) < 0.03,
        `level ${level.level}: ${summary(errors)}`,
      );
    }
  });
}

test('an 8 degree disc is never handed over as a light: a split bake keeps it in its maps', async () => {
  const centre = [0.66, 0.5, 0.56];
  const { map } = mapOf(1024, discAt(centre, 8, 3000));
  const whole = await g.bake(map, { size: 32, levels: 3 });
  const split = await g.bake(map, { size: 32, levels: 3, splitSun: true });
  assert.deepEqual(whole.lights, []);
  assert.deepEqual(split.lights, []);
  for (const [a, b] of [
    [whole.irradiance.faces, split.irradiance.faces],
    ...whole.levels.map((l, k) => [l.faces, split.levels[k].faces]),
  ])
    for (let k = 0; k < a.length; k++) assert.ok(Math.abs(a[k] / b[k] - 1) < 1e-3, `${a[k]} against ${b[k]}`);
});

// A footprint mean written from its definition: each cube texel split into
// 256 x 256 parts, each weighted by its own solid angle, reading the
// panorama texel its centre falls in.
function footprintMean(map, face, i, j, n) {
  const S = 256;
  let sum = 0;
  let weight = 0;
  for (let a = 0; a < S; a++)
    for (let b = 0; b < S; b++) {
      const u = -1 + (2 * (j + (b + 0.5) / S)) / n;
      const v = -1 + (2 * (i + (a + 0.5) / S)) / n;
      const d = s.faceDirection(face, u, v);
      const w = (1 + u * u + v * v) ** -1.5;
      const theta = Math.atan2(Math.hypot(d[0], d[2]), d[1]);
      const phi = Math.atan2(d[2], d[0]);
      const y = Math.min(map.height - 1, Math.floor((theta / Math.PI) * map.height));
      const x = (Math.floor((phi / (2 * Math.PI) + 0.5) * map.width) + map.width) % map.width;
      sum += map.data[3 * (y * map.width + x)] * w;
      weight += w;
    }
  return sum / weight;
}

test('level 0 is the footprint mean of white noise as fine as the cube (one panorama texel a cube texel)', async () => {
  const width = 256;
  const data = new Float32Array(width * (width / 2) * 3);
  let seed = 7;
  for (let k = 0; k < data.length; k += 3) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    data.fill(seed / 2147483648, k, k + 3);
  }
  const map = { width, height: width / 2, data };
  const N = width / 4;
  const r = await g.bake(map, { size: N, levels: 1 });
  const errors = chosen(N, 60).map((t) => {
    const expected = footprintMean(map, t.face, t.i, t.j, N);
    return Math.abs(r.cube.faces[3 * t.index] - expected) / expected;
  });
  // The reference's own parts are 1/256 of a texel: it is good to about 0.5 %.
  assert.ok(Math.max(...errors) < 0.02, summary(errors));
});

test('level 1 at the default size, a window, a soft box and single-texel lamps on a 2048 x 1024 map: within 1 % of brute force', async () => {
  const lamps = new Set();
  let seed = 99;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  for (let k = 0; k < 40; k++) lamps.add(Math.floor((0.1 + 0.35 * next()) * 1024) * 2048 + Math.floor(next() * 2048));
  const window = windowAt(20, -60, 10, 5, 500);
  // 20 times the sky: a sharp edge far fainter than the window.
  const softBox = windowAt(15, 60, 30, 15, 20);
  let k = 0;
  const { map, texels, columns } = mapOf(
    2048,
    (x) => (lamps.has(k++) ? 1000 : 1) * (window(x) + softBox(x) - texturedSky(x.d, x.t, x.p)),
  );
  const r = await g.bake(map);
  const level = r.levels[1];
  // An even spread, and where the window, the soft box's edges and the lamps light the lobe.
  const fromAngles = (elevation, azimuth) => [
    Math.cos(elevation * DEGREE) * Math.cos(azimuth * DEGREE),
    Math.sin(elevation * DEGREE),
    Math.cos(elevation * DEGREE) * Math.sin(azimuth * DEGREE),
  ];
  const lampTexels = texels.filter((t) => t.value > 800 && t.value < 5000);
  const cells = [
    ...chosen(level.size, 60),
    ...chosen(level.size, 40, fromAngles(20, -60), [[0, 8]]).slice(60),
    ...chosen(level.size, 40, fromAngles(15, 60), [[12, 20]]).slice(60),
    ...lampTexels.slice(0, 20).flatMap((t) => chosen(level.size, 3, t.d, [[0, 2]]).slice(60)),
  ];
  const errors = errorsOf(level.faces, columns, cells, level.roughness);
  assert.ok(s.percentile(errors, 0.995) < 0.01 && Math.max(...errors) < 0.03, `level 1: ${summary(errors)}`);
});

test("the wide levels where a sharp horizon crosses their lobes' own: within 0.3 % of brute force", async () => {
  const { map, columns } = mapOf(1024, ({ d, t, p }) => texturedSky(d, t, p));
  const r = await g.bake(map, { size: 128, levels: 6 });
  for (const level of r.levels.slice(3)) {
    const errors = errorsOf(level.faces, columns, chosen(level.size, 200), level.roughness);
    assert.ok(Math.max(...errors) < 0.003, `level ${level.level}: ${summary(errors)}`);
  }
});

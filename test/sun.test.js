'use strict';
// Suns as real panoramas hold them, 0.5 to 2 degrees across at 3 x 10^4
// times the sky, on a cube edge, at a cube corner and across the lat-long
// seam: every output against a brute-force reference written here from the
// definitions, the light handed over, and a split bake against the sky alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const g = require('..');
const s = require('./support/sphere');
const { tempDir } = require('./support/cli');

const DEGREE = Math.PI / 180;
const WIDTH = 2048;
const SUN = 3e4;
const sky = (d) => 1 + 0.5 * d[1];
const fromAngles = (elevation, azimuth) => [
  Math.cos(elevation * DEGREE) * Math.cos(azimuth * DEGREE),
  Math.sin(elevation * DEGREE),
  Math.cos(elevation * DEGREE) * Math.sin(azimuth * DEGREE),
];

const fine = s.latLongTexels(WIDTH);
// The sky is linear in the direction: a coarse grid integrates it as well.
// Its directions, solid angles and radiance side by side, for the loops.
const coarse = (() => {
  const texels = s.latLongTexels(256);
  const column = (f) => Float64Array.from(texels, f);
  return {
    x: column((t) => t.d[0]),
    y: column((t) => t.d[1]),
    z: column((t) => t.d[2]),
    omega: column((t) => t.omega),
    value: column((t) => sky(t.d)),
  };
})();

// The sky with a disc of SUN; `disc` lists the disc's texels with their
// radiance above the sky.
function sunMap(centre, diameter, { withSun = true } = {}) {
  const data = new Float32Array(fine.length * 3);
  const disc = [];
  const inside = Math.cos((diameter / 2) * DEGREE);
  for (const [k, t] of fine.entries()) {
    const lit = withSun && s.dot(t.d, centre) > inside;
    data.fill(lit ? SUN : sky(t.d), 3 * k, 3 * k + 3);
    if (lit) disc.push({ ...t, excess: SUN - sky(t.d) });
  }
  return { width: WIDTH, height: WIDTH / 2, data, disc };
}

// The GGX kernel D(h) (n.l) with n = v, at nl = n.l, and its integral over
// the hemisphere written in the half vector: l = 2 (n.h) h - n, dl = 4 (n.h) dh.
function ggxWeight(nl, a2) {
  if (nl <= 0) return 0;
  // |n + l| = sqrt(2 + 2 n.l) for unit n and l.
  const nh = (1 + nl) / Math.sqrt(2 + 2 * nl);
  const denominator = nh * nh * (a2 - 1) + 1;
  return (a2 / (Math.PI * denominator * denominator)) * nl;
}
const integrals = new Map();
function ggxIntegral(a2) {
  if (!integrals.has(a2)) integrals.set(a2, halfVectorIntegral(a2));
  return integrals.get(a2);
}
function halfVectorIntegral(a2) {
  const steps = 200000;
  let sum = 0;
  for (let k = 0; k < steps; k++) {
    const th = ((k + 0.5) / steps) * (Math.PI / 4);
    const nh = Math.cos(th);
    const d = a2 / (Math.PI * (nh * nh * (a2 - 1) + 1) ** 2);
    sum += d * (2 * nh * nh - 1) * 4 * nh * 2 * Math.PI * Math.sin(th);
  }
  return (sum * (Math.PI / 4)) / steps;
}

// The split-sum radiance of the sky and disc around n: the sky's
// normalised on its grid, the disc's over its own texels.
function specularReference(n, roughness, disc) {
  const a2 = roughness ** 4;
  let sum = 0;
  let weight = 0;
  for (let k = 0; k < coarse.x.length; k++) {
    const w = ggxWeight(n[0] * coarse.x[k] + n[1] * coarse.y[k] + n[2] * coarse.z[k], a2) * coarse.omega[k];
    sum += coarse.value[k] * w;
    weight += w;
  }
  let sun = 0;
  for (const t of disc) sun += t.excess * ggxWeight(s.dot(n, t.d), a2) * t.omega;
  return sum / weight + sun / ggxIntegral(a2);
}

// E(n) / pi.
function irradianceReference(n, disc) {
  let sum = 0;
  let weight = 0;
  for (let k = 0; k < coarse.x.length; k++) {
    const c = Math.max(0, n[0] * coarse.x[k] + n[1] * coarse.y[k] + n[2] * coarse.z[k]);
    sum += coarse.value[k] * c * coarse.omega[k];
    weight += c * coarse.omega[k];
  }
  let sun = 0;
  for (const t of disc) sun += t.excess * Math.max(0, s.dot(n, t.d)) * t.omega;
  return sum / weight + sun / Math.PI;
}

const angle = (a, b) => Math.acos(Math.min(1, s.dot(a, b) / Math.hypot(...a) / Math.hypot(...b))) / DEGREE;

// Cube texels to check: an even spread, those near the sun, and the edge
// texels near it (where faces meet, the reference has no seam).
function chosenTexels(size, centre, reach) {
  const texels = s.cubeTexels(size);
  const near = texels.filter((t) => angle(t.d, centre) < reach);
  const step = (list, count) => list.filter((_, k) => k % Math.max(1, Math.floor(list.length / count)) === 0);
  return [...step(texels, 120), ...step(near, 180)];
}

function relativeErrors(texels, faces, reference) {
  return texels.map((t) => {
    const expected = reference(t.d);
    return Math.abs(faces[3 * t.index] - expected) / expected;
  });
}

// A disc the size of the sun is a directional light through every kernel
// of a default bake; through its sharpest lobe (roughness 0.2, alpha 2.3
// degrees) a disc of 1 degree or more differs from a delta by over 1 %
// (1 - D's mean over the disc / D at its centre = rho^2 / 4 alpha^2), so it
// stays in the maps.
const SUNS = [
  { where: 'on the +X/+Z edge', centre: fromAngles(30, 45), diameter: 0.5, light: true },
  { where: 'at the +X+Y+Z corner', centre: fromAngles(35.26, 45), diameter: 2, light: false },
  { where: 'across the lat-long seam', centre: fromAngles(-10, 180), diameter: 1, light: false },
];

for (const { where, centre, diameter, light: handedOver } of SUNS) {
  test(`a sun ${diameter} degree${diameter === 1 ? '' : 's'} across ${where}: every output against brute force, and its light`, async () => {
    const map = sunMap(centre, diameter);
    const r = await g.bake(map, { levels: 6 });
    const inputMean = s.latLongMean(map);
    for (const level of r.levels.slice(1)) {
      const reach = Math.max(3, 4 * level.roughness ** 2 * (180 / Math.PI));
      const errors = relativeErrors(chosenTexels(level.size, centre, reach), level.faces, (n) =>
        specularReference(n, level.roughness, map.disc),
      );
      const label = `level ${level.level} (roughness ${level.roughness})`;
      assert.ok(
        s.percentile(errors, 0.995) < 0.01,
        `${label}: p99.5 ${(100 * s.percentile(errors, 0.995)).toFixed(2)} %`,
      );
      assert.ok(Math.max(...errors) < 0.03, `${label}: max ${(100 * Math.max(...errors)).toFixed(2)} %`);
      const mean = s.cubeMean(level.faces, level.size);
      assert.ok(Math.abs(mean / inputMean - 1) < 0.002, `${label}: mean ${mean} against ${inputMean}`);
    }
    const irradiance = relativeErrors(chosenTexels(32, centre, 30), r.irradiance.faces, (n) =>
      irradianceReference(n, map.disc),
    );
    assert.ok(s.percentile(irradiance, 0.995) < 0.01, `irradiance: ${s.percentile(irradiance, 0.995)}`);
    // The SH carry the sun's light too: its band 0 is the mean radiance times 2 sqrt(pi).
    assert.ok(Math.abs(r.sh.radiance[0] / (inputMean * 2 * Math.sqrt(Math.PI)) - 1) < 0.002, 'SH band 0');

    assert.equal(r.lights.length, handedOver ? 1 : 0);
    if (!handedOver) return;
    const [light] = r.lights;
    const irradianceOfDisc = map.disc.reduce((sum, t) => sum + t.excess * t.omega, 0);
    const solidAngleOfDisc = map.disc.reduce((sum, t) => sum + t.omega, 0);
    assert.equal(light.type, 'directional');
    assert.ok(angle(light.direction, centre) < 0.1, `direction ${light.direction}`);
    assert.ok(Math.abs(Math.hypot(...light.direction) - 1) < 1e-6);
    for (const c of light.color) assert.ok(Math.abs(c / irradianceOfDisc - 1) < 0.02, `color ${light.color}`);
    assert.ok(Math.abs(light.angularDiameter / diameter - 1) < 0.1, `diameter ${light.angularDiameter}`);
    assert.ok(Math.abs(light.solidAngle / solidAngleOfDisc - 1) < 0.05, `solid angle ${light.solidAngle}`);
  });
}

// The solid angle that the band of polar angles [t0, t1] at azimuths
// [0, pi/2) shares with texel (i, j) of face +X or +Z (of n a side): there
// a meridian is a line of constant s, and t runs with the polar angle, so
// the overlap is an integral over azimuth of cos(a) - cos(b).
function bandOverlap(face, i, j, n, t0, t1) {
  const [s0, s1] = [-1 + (2 * j) / n, -1 + (2 * (j + 1)) / n];
  const [u0, u1] = [-1 + (2 * i) / n, -1 + (2 * (i + 1)) / n];
  // +Z: s = cot(phi), t = -cot(theta) / sin(phi); +X: s = -tan(phi), t = -cot(theta) / cos(phi).
  const phiOf = (sc) => (face === 4 ? Math.atan2(1, sc) : -Math.atan(sc));
  const scale = (phi) => (face === 4 ? Math.sin(phi) : Math.cos(phi));
  const [p0, p1] = [phiOf(s0), phiOf(s1)].sort((x, y) => x - y);
  const [from, to] = [Math.max(0, p0), Math.min(Math.PI / 2, p1)];
  if (!(to > from)) return 0;
  const steps = 400;
  let sum = 0;
  for (let k = 0; k < steps; k++) {
    const phi = from + ((k + 0.5) / steps) * (to - from);
    const a = Math.max(t0, Math.atan2(1, -u0 * scale(phi)));
    const b = Math.min(t1, Math.atan2(1, -u1 * scale(phi)));
    if (b > a) sum += Math.cos(a) - Math.cos(b);
  }
  return (sum * (to - from)) / steps;
}

test('level 0 is the footprint mean of the panorama: a sun at a cube corner, a thin line across a cube edge', async () => {
  const { centre, diameter } = SUNS[1];
  // A line one panorama texel high at 20 degrees up, from azimuth 0 to 90:
  // across the +X/+Z edge, too long to be a compact source.
  const row = Math.floor((70 / 180) * (WIDTH / 2));
  const onLine = (t) => t.y === row && t.x >= WIDTH / 2 && t.x < (WIDTH * 3) / 4;
  const map = sunMap(centre, diameter);
  for (const [k, t] of fine.entries()) if (onLine(t)) map.data.fill(1000, 3 * k, 3 * k + 3);
  const N = 256;
  const r = await g.bake(map, { size: N, levels: 1 });
  const level0 = (t) => r.cube.faces[3 * t.index];

  const [t0, t1] = [(Math.PI * row) / (WIDTH / 2), (Math.PI * (row + 1)) / (WIDTH / 2)];
  const lineExcess = 1000 - (1 + 0.5 * Math.cos((t0 + t1) / 2));
  const nearLine = ([x, y, z]) => Math.abs(Math.asin(y) / DEGREE - 20) < 2 && x > -0.05 && z > -0.05;
  let worst = 0;
  for (const t of s.cubeTexels(N).filter((c) => (c.face === 0 || c.face === 4) && nearLine(c.d))) {
    const reference = sky(t.d) + (lineExcess * bandOverlap(t.face, t.i, t.j, N, t0, t1)) / t.omega;
    worst = Math.max(worst, Math.abs(level0(t) - reference) / Math.max(reference, 0.01 * lineExcess));
  }
  // Off by at most 1 % of the line where the line covers a texel, as much
  // of its radiance where it only grazes one: nothing bleeds in from beyond.
  assert.ok(worst < 0.01, `line: off by ${(100 * worst).toFixed(2)} %`);

  // The sun: texels wholly inside hold it, texels wholly outside the sky,
  // and those on its rim hold what the disc adds.
  const rim = diameter / 2;
  let added = 0;
  for (const t of s.cubeTexels(N).filter((c) => angle(c.d, centre) < rim + 2)) {
    const away = angle(t.d, centre);
    if (away < rim - 0.3) assert.ok(Math.abs(level0(t) / SUN - 1) < 1e-3, `inside: ${level0(t)}`);
    if (away > rim + 0.3) assert.ok(Math.abs(level0(t) / sky(t.d) - 1) < 0.01, `outside: ${level0(t)}`);
    added += (level0(t) - sky(t.d)) * t.omega;
  }
  const disc = map.disc.reduce((sum, t) => sum + t.excess * t.omega, 0);
  assert.ok(Math.abs(added / disc - 1) < 0.002, `the disc's light ${added} against ${disc}`);
});

test('a split bake leaves the sun out of every map and hands it over as a light', async () => {
  const { centre, diameter } = SUNS[0];
  const out = path.join(tempDir(), 'split');
  try {
    const map = sunMap(centre, diameter);
    const r = await g.bake(map, { levels: 6, splitSun: true, out, format: 'rgba32f' });
    const skyMean = s.latLongMean(sunMap(centre, diameter, { withSun: false }));
    for (const level of r.levels) {
      const errors = relativeErrors(chosenTexels(level.size, centre, 10), level.faces, (n) =>
        level.level === 0 ? sky(n) : specularReference(n, level.roughness, []),
      );
      assert.ok(s.percentile(errors, 0.995) < 0.02, `level ${level.level}: ${s.percentile(errors, 0.995)}`);
      const mean = s.cubeMean(level.faces, level.size);
      assert.ok(Math.abs(mean / skyMean - 1) < 0.002, `level ${level.level}: mean ${mean} against ${skyMean}`);
    }
    const irradiance = relativeErrors(chosenTexels(32, centre, 30), r.irradiance.faces, (n) =>
      irradianceReference(n, []),
    );
    assert.ok(s.percentile(irradiance, 0.995) < 0.02, `irradiance: ${s.percentile(irradiance, 0.995)}`);
    assert.ok(Math.abs(r.sh.radiance[0] / (skyMean * 2 * Math.sqrt(Math.PI)) - 1) < 0.002, 'SH band 0');
    assert.equal(r.lights.length, 1);
    assert.ok(angle(r.lights[0].direction, centre) < 0.1);

    const manifest = JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8'));
    assert.deepEqual(manifest.lights, r.lights);
    assert.equal(manifest.options.splitSun, true);
  } finally {
    fs.rmSync(path.dirname(out), { recursive: true, force: true });
  }
});

test('a map with no compact source lists no light', async () => {
  const out = path.join(tempDir(), 'soft');
  try {
    const r = await g.bake(
      { width: 256, height: 128, data: new Float32Array(256 * 128 * 3).fill(0.5) },
      { size: 16, levels: 2, out },
    );
    assert.deepEqual(r.lights, []);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8')).lights, []);
  } finally {
    fs.rmSync(path.dirname(out), { recursive: true, force: true });
  }
});

test('a sun half under a sharp horizon: a split bake fills its cap from the sky and the ground beside it, no light negative', async () => {
  const centre = fromAngles(0, 70);
  const inside = Math.cos(0.3 * DEGREE);
  const ground = [0.1, 0.09, 0.08];
  const data = new Float32Array(fine.length * 3);
  for (const [k, t] of fine.entries()) {
    const below = t.d[1] < 0;
    // A sky bluer than the sun, so that the sun's blue is below it.
    const value = below ? ground : [1, 1.2, 1.6];
    data.set(!below && s.dot(t.d, centre) > inside ? [3e4, 2.4e4, 1] : value, 3 * k);
  }
  const r = await g.bake({ width: WIDTH, height: WIDTH / 2, data }, { size: 256, levels: 2, splitSun: true });
  assert.equal(r.lights.length, 1);
  for (const c of r.lights[0].color) assert.ok(c >= 0, `color ${r.lights[0].color}`);
  // Level 0 within two degrees of the sun: the ground below the horizon, the sky above it.
  let checked = 0;
  for (const t of s.cubeTexels(256)) {
    if (angle(t.d, centre) > 2 || Math.abs(Math.asin(t.d[1]) / DEGREE) < 0.4) continue;
    const expected = t.d[1] < 0 ? ground : [1, 1.2, 1.6];
    for (let c = 0; c < 3; c++) {
      const got = r.cube.faces[3 * t.index + c];
      assert.ok(Math.abs(got / expected[c] - 1) < 0.01, `${t.d[1] < 0 ? 'ground' : 'sky'} channel ${c}: ${got}`);
    }
    checked++;
  }
  assert.ok(checked > 10);
});

test("a sun with no light in a channel the sky has: the light's colour is 0 there, never below", async () => {
  // A red sun on a blue sky: its excess over the sky behind it is below 0 in blue.
  const centre = fromAngles(30, 40);
  const inside = Math.cos(0.35 * DEGREE);
  const data = new Float32Array(fine.length * 3);
  for (const [k, t] of fine.entries()) data.set(s.dot(t.d, centre) > inside ? [SUN, 0.2, 0] : [0.2, 0.3, 1], 3 * k);
  const r = await g.bake({ width: WIDTH, height: WIDTH / 2, data }, { size: 64, levels: 2, splitSun: true });
  assert.equal(r.lights.length, 1);
  const [red, green, blue] = r.lights[0].color;
  assert.ok(red > 0 && green >= 0, `${r.lights[0].color}`);
  assert.equal(blue, 0);
});

'use strict';
// environment.env in headless chromium with Babylon.js from the registry:
// the same sphere lit by Babylon's own HDRCubeTexture of the input panorama
// (prefiltered by Babylon) and by the bake's environment.env, drawn and
// compared region by region, channel by channel; and glowsift/babylon's
// split bake against the whole one.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const {
  REGIONS,
  assertRegionsWithin,
  assertSameHighlight,
  chromiumPath,
  launchBrowser,
  measureOnPage,
} = require('./support/browser');
const { BAKE_KINDS, bakeSky, bandedIrradiance, bandedSky, latLongMap, skyMap } = require('./support/skies');

const skip = chromiumPath()
  ? false
  : 'no chromium on this machine: the browser tests need Debian\u2019s chromium package, which .ci/run installs';

const W = 256;
const H = 128;

// The page: each sphere drawn 160 x 120, read back as the mean linear
// colour of each of 3 x 3 regions of the sphere's box (row 0 at the top),
// and its brightest pixel (x right, y down).
const PAGE = `<!doctype html>
<body style="margin:0">
<script type="importmap">{"imports": {"@babylonjs/core/": "/bjs/", "glowsift/babylon": "/pkg/lib/babylon.mjs"}}</script>
<script type="module">
import { Engine } from '@babylonjs/core/Engines/engine.js';
import { Scene } from '@babylonjs/core/scene.js';
import { FreeCamera } from '@babylonjs/core/Cameras/freeCamera.js';
import { Vector3 } from '@babylonjs/core/Maths/math.vector.js';
import { Color3, Color4 } from '@babylonjs/core/Maths/math.color.js';
import { CreateSphere } from '@babylonjs/core/Meshes/Builders/sphereBuilder.js';
import { PBRMaterial } from '@babylonjs/core/Materials/PBR/pbrMaterial.js';
import { CubeTexture } from '@babylonjs/core/Materials/Textures/cubeTexture.js';
import { HDRCubeTexture } from '@babylonjs/core/Materials/Textures/hdrCubeTexture.js';
import { loadBake } from 'glowsift/babylon';
const W = 160, H = 120;
const canvas = document.createElement('canvas');
canvas.width = W;
canvas.height = H;
document.body.append(canvas);
const engine = new Engine(canvas, false, { preserveDrawingBuffer: true });
const linear = (v) => (v / 255) ** 2.2;
${REGIONS}
// The sphere with material m, lit by what light(scene) sets up.
async function draw(light, { metallic, roughness }) {
  const scene = new Scene(engine);
  scene.clearColor = new Color4(0, 0, 0, 0);
  const camera = new FreeCamera('camera', new Vector3(0, 0, -3.2), scene);
  camera.setTarget(Vector3.Zero());
  camera.fov = (40 * Math.PI) / 180;
  const material = new PBRMaterial('sphere', scene);
  Object.assign(material, { albedoColor: Color3.White(), metallic, roughness });
  await light(scene, material);
  CreateSphere('sphere', { diameter: 2, segments: 64 }, scene).material = material;
  await scene.whenReadyAsync();
  scene.render();
  const pixels = await engine.readPixels(0, 0, W, H);
  scene.dispose();
  return regions(W, H, (i) => pixels[4 * i + 3] === 255, (i) => [0, 1, 2].map((c) => linear(pixels[4 * i + c])));
}
// Babylon's own: its HDRCubeTexture prefiltered on load; with
// irradianceOnLoad, its irradiance prefiltered too (importance-sampled).
const own = (input, m, irradianceOnLoad) => (scene, material) => {
  material.reflectionTexture = new HDRCubeTexture(input, scene, 256, false, true, false, m.roughness > 0, null, null, false, irradianceOnLoad, irradianceOnLoad);
};
const env = (url) => (scene, material) => { material.reflectionTexture = new CubeTexture(url, scene); };
const baked = (url) => async (scene) => { await loadBake(url, scene); };
window.measure = async ({ input, bakes, materials, irradianceOnLoad = false, directions = [] }) => {
  const result = { own: [], ours: {} };
  for (const m of materials) result.own.push(await draw(own(input, m, irradianceOnLoad), m));
  for (const [name, { url, loader }] of Object.entries(bakes)) {
    result.ours[name] = [];
    for (const m of materials) result.ours[name].push(await draw(loader ? baked(url) : env(url + 'environment.env'), m));
  }
  // The irradiance Babylon's shader evaluates from the file's polynomial
  // (its preScaledHarmonics) at each direction, in Babylon's axes.
  const scene = new Scene(engine);
  const texture = new CubeTexture(Object.values(bakes)[0].url + 'environment.env', scene);
  await new Promise((resolve) => texture.onLoadObservable.addOnce(resolve) && texture.isReady() && resolve());
  const h = texture.sphericalPolynomial.preScaledHarmonics;
  result.irradiance = directions.map(([x, y, z]) => [0, 1, 2].map((c) => {
    const k = ['x', 'y', 'z'][c];
    return h.l00[k] + h.l1_1[k] * y + h.l10[k] * z + h.l11[k] * x + h.l2_2[k] * y * x + h.l2_1[k] * y * z
      + h.l20[k] * (3 * z * z - 1) + h.l21[k] * z * x + h.l22[k] * (x * x - y * y);
  }));
  scene.dispose();
  return result;
};
window.glowsift = { ready: true };
</script>`;

// Bakes `map` once for each of `bakes` ({ name: bake() options }) beside it
// as input.hdr, and measures `materials` in the page.
async function measure(chromium, map, materials, bakes, extra = {}) {
  const roots = {
    '/bjs/': path.dirname(require.resolve('@babylonjs/core/package.json')),
    '/pkg/': path.join(__dirname, '..'),
  };
  const served = {};
  let input;
  for (const [name, { options = {}, loader = false }] of Object.entries(bakes)) {
    const dir = await bakeSky(W, H, map, options);
    roots[`/${name}/`] = dir;
    input ??= `/${name}/input.hdr`;
    served[name] = { url: `/${name}/bake/`, loader };
  }
  return measureOnPage(chromium.browser, roots, PAGE, { input, bakes: served, materials, ...extra });
}

// A sunset: a warm sun of 2.5 degrees low in the west, a sky brightening
// toward it, a dark ground.
const SUN = [0.6, 0.12, -0.79].map((c, _, v) => c / Math.hypot(...v));
const sunset = (d) => {
  const c = d[0] * SUN[0] + d[1] * SUN[1] + d[2] * SUN[2];
  if (c > Math.cos((2.5 * Math.PI) / 180)) return [160, 100, 50];
  if (d[1] < 0) return [0.016, 0.014, 0.01];
  const glow = Math.max(c, 0) ** 8;
  return [0.12 + 0.16 * glow, 0.1 + 0.08 * glow, 0.18 * (1 - d[1]) + 0.1 * d[1]];
};

const ROUGH_DIELECTRIC = { metallic: 0, roughness: 1 };
const ROUGH_METAL = { metallic: 1, roughness: 0.5 };

test('environment.env in Babylon.js', { skip, timeout: 900000 }, async (t) => {
  const chromium = await launchBrowser();
  t.after(() => chromium.close());

  await t.test('a sky with light in every band: each region as under Babylon\u2019s own prefiltering', async () => {
    const s = Math.SQRT1_2;
    const directions = [
      [1, 0, 0],
      [0, 1, 0],
      [0, 0, -1],
      [s, -s, 0],
      [0, s, s],
      [-s, 0, s],
    ];
    const bakes = Object.fromEntries(BAKE_KINDS.map(([name, options]) => [name, { options }]));
    const r = await measure(chromium, latLongMap(W, H, bandedSky), [ROUGH_DIELECTRIC, ROUGH_METAL], bakes, {
      directions,
    });
    assert.deepEqual(r.errors, []);
    // The exact bake's chains are the exports' filter at its working size,
    // which sharpens the metal's lobes by several percent: its diffuse only.
    const spheres = { default: 2, exact: 1 };
    for (const [name] of BAKE_KINDS)
      for (let m = 0; m < spheres[name]; m++)
        assertRegionsWithin(r.ours[name][m], r.own[m], 0.05, `${name} sphere ${m}`);
    // Babylon's direction q is the bake's (q.z, q.y, q.x).
    directions.forEach(([qx, qy, qz], k) => {
      const expected = bandedIrradiance([qz, qy, qx]);
      for (const [c, v] of r.irradiance[k].entries())
        assert.ok(
          Math.abs(v - expected[c]) < 0.01 * expected[c],
          `E / pi at ${[qx, qy, qz]}, channel ${c}: ${v}, not ${expected[c]}`,
        );
    });
  });

  await t.test(
    'one bright spot: the mirror sphere\u2019s highlight where Babylon\u2019s HDRCubeTexture puts it',
    async () => {
      const map = skyMap(W, H, { sky: 0.05, spot: [0.45, 0.35, -0.82] });
      const bakes = Object.fromEntries(BAKE_KINDS.map(([name, options]) => [name, { options }]));
      const r = await measure(chromium, map, [{ metallic: 1, roughness: 0 }], bakes);
      for (const [name] of BAKE_KINDS)
        assertSameHighlight(
          { errors: r.errors, own: r.own, ours: r.ours[name] },
          { name, renderer: 'Babylon', within: 4 },
        );
    },
  );

  await t.test('a sunset: as under Babylon\u2019s own, by the polynomial or by the irradiance cube', async () => {
    const map = latLongMap(W, H, sunset);
    const materials = [ROUGH_DIELECTRIC, ROUGH_METAL];
    const sh = await measure(chromium, map, materials, { sh: {} });
    const cube = await measure(
      chromium,
      map,
      materials,
      { cube: { options: { babylonIrradiance: 'cube' } } },
      {
        irradianceOnLoad: true,
      },
    );
    assert.deepEqual([...sh.errors, ...cube.errors], []);
    // Babylon's importance-sampled prefiltering of a small bright sun
    // differs from the bake's by up to 8 % where the rough metal shows it.
    for (const [m, ours] of sh.ours.sh.entries()) assertRegionsWithin(ours, sh.own[m], 0.1, `polynomial, sphere ${m}`);
    for (const [m, ours] of cube.ours.cube.entries())
      assertRegionsWithin(ours, cube.own[m], 0.1, `irradiance cube, sphere ${m}`);
  });

  await t.test(
    'glowsift/babylon: a split bake\u2019s environment and lights light a sphere as the whole bake does',
    async () => {
      const map = latLongMap(W, H, sunset);
      const bakes = {
        whole: { options: { babylonIrradiance: 'cube' }, loader: true },
        split: { options: { babylonIrradiance: 'cube', splitSun: true }, loader: true },
      };
      const r = await measure(chromium, map, [ROUGH_DIELECTRIC, { metallic: 0, roughness: 0.5 }], bakes);
      assert.deepEqual(r.errors, []);
      for (const [m, split] of r.ours.split.entries()) assertRegionsWithin(split, r.ours.whole[m], 0.05, `sphere ${m}`);
    },
  );
});

// The polynomial environment.env stores, evaluated as a SphericalPolynomial
// at Babylon's direction d, is E / pi's SH sum at the bake's (d.z, d.y, d.x)
// with band 1 times 2/3 and band 2 times 1/4 (what Babylon's reader then
// undoes): every one of the 27 coefficients random, at random directions.
test('the Babylon.js polynomial is the weighted SH sum, term by term', () => {
  const { sphericalPolynomial } = require('../lib/formats/babylon-env');
  const { engine } = require('../lib/native');
  const factors = engine().shFactors();
  let seed = 7;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return (seed / 2 ** 31) * 2 - 1;
  };
  const sh = Array.from({ length: 9 }, () => [random(), random(), random()]);
  const p = sphericalPolynomial(sh, factors);
  const basis = ([x, y, z]) => [1, y, z, x, x * y, y * z, 3 * z * z - 1, x * z, x * x - y * y];
  const weights = [1, 2 / 3, 2 / 3, 2 / 3, 1 / 4, 1 / 4, 1 / 4, 1 / 4, 1 / 4];
  for (let n = 0; n < 50; n++) {
    const v = [random(), random(), random()];
    const [x, y, z] = v.map((c) => c / Math.hypot(...v));
    const bake = basis([z, y, x]);
    for (let c = 0; c < 3; c++) {
      const expected = bake.reduce((sum, b, k) => sum + sh[k][c] * factors[k] * b * weights[k], 0);
      const got =
        p.x[c] * x +
        p.y[c] * y +
        p.z[c] * z +
        p.xx[c] * x * x +
        p.yy[c] * y * y +
        p.zz[c] * z * z +
        p.xy[c] * x * y +
        p.yz[c] * y * z +
        p.zx[c] * z * x;
      assert.ok(Math.abs(got - expected) < 1e-12, `direction ${[x, y, z]}, channel ${c}: ${got} against ${expected}`);
    }
  }
});

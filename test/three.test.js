'use strict';
// glowsift/three in headless chromium with three.js from the registry: the
// same spheres lit by three's own PMREM of the input panorama (HDRLoader,
// equirectangular) and by loadBake's environment, each drawn into a float
// target and compared.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  REGIONS,
  assertRegionsWithin,
  assertSameHighlight,
  chromiumPath,
  launchBrowser,
  measureOnPage,
} = require('./support/browser');
const { BAKE_KINDS, bakeSky, bandedSky, latLongMap, skyMap: sky } = require('./support/skies');

const skip = chromiumPath()
  ? false
  : 'no chromium on this machine: the browser tests need Debian\u2019s chromium package, which .ci/run installs';

const W = 256;
const H = 128;
const skyMap = (options) => sky(W, H, options);

// The page: three's own PMREM and loadBake's environment on the same
// spheres; every PMREMGenerator method is counted while loadBake loads and
// its environment draws.
const PAGE = `<!doctype html>
<script type="importmap">{"imports": {
  "three": "/pkg/node_modules/three/build/three.module.js",
  "three/addons/": "/pkg/node_modules/three/examples/jsm/",
  "three/examples/jsm/": "/pkg/node_modules/three/examples/jsm/",
  "ktx-parse": "/pkg/node_modules/ktx-parse/dist/index.mjs",
  "glowsift/three": "/pkg/lib/three.mjs"
}}</script>
<script type="module">
import * as THREE from 'three';
import { HDRLoader } from 'three/addons/loaders/HDRLoader.js';
import { KTX2Loader } from 'three/addons/loaders/KTX2Loader.js';
import { loadBake } from 'glowsift/three';
const W = 160, H = 120;
const renderer = new THREE.WebGLRenderer();
renderer.setSize(W, H);
const ktx2Loader = new KTX2Loader().setTranscoderPath('/pkg/node_modules/three/examples/jsm/libs/basis/').detectSupport(renderer);
const target = new THREE.WebGLRenderTarget(W, H, { type: THREE.FloatType });
const calls = [];
const prototype = THREE.PMREMGenerator.prototype;
for (const name of Object.getOwnPropertyNames(prototype)) {
  const method = prototype[name];
  if (name === 'constructor' || typeof method !== 'function') continue;
  prototype[name] = function (...args) { calls.push(name); return method.apply(this, args); };
}
// The sphere lit by environment, as linear floats: its mean luminance, its
// brightest pixel (x right, y down) and its regions.
function draw(environment, material) {
  const scene = new THREE.Scene();
  scene.environment = environment;
  scene.add(new THREE.Mesh(new THREE.SphereGeometry(1, 128, 64), new THREE.MeshStandardMaterial(material)));
  const camera = new THREE.PerspectiveCamera(40, W / H, 0.1, 10);
  camera.position.set(0, 0, 3.2);
  camera.lookAt(0, 0, 0);
  renderer.setClearColor(0x000000, 0);
  renderer.setRenderTarget(target);
  renderer.render(scene, camera);
  renderer.setRenderTarget(null);
  const pixels = new Float32Array(W * H * 4);
  renderer.readRenderTargetPixels(target, 0, 0, W, H, pixels);
  let sum = 0, count = 0;
  for (let i = 0; i < W * H; i++) {
    if (pixels[4 * i + 3] < 1) continue;
    sum += 0.2126 * pixels[4 * i] + 0.7152 * pixels[4 * i + 1] + 0.0722 * pixels[4 * i + 2];
    count++;
  }
  const { cells, peak } = regions(W, H, (i) => pixels[4 * i + 3] >= 1, (i) => [0, 1, 2].map((c) => pixels[4 * i + c]));
  return { mean: sum / count, peak, count, cells };
}
${REGIONS}
window.measure = async ({ input, bake, materials }) => {
  const panorama = await new HDRLoader().loadAsync(input);
  panorama.mapping = THREE.EquirectangularReflectionMapping;
  const own = materials.map((m) => draw(panorama, m));
  calls.length = 0;
  const baked = await loadBake(bake, { renderer, ktx2Loader });
  const ours = materials.map((m) => draw(baked.environment, m));
  const compressed = baked.environment.isCompressedCubeTexture === true;
  return {
    own, ours, pmremCalls: [...calls], compressed,
    isPMREM: baked.environment.isPMREMTexture,
    mips: compressed ? baked.environment.image[0].mipmaps.length : baked.environment.mipmaps.length,
    probe: baked.lightProbe.isLightProbe, lights: baked.lights.length,
  };
};
// The background alone, seen along direction (the bake's axes are three's)
// through a 20-degree lens: its brightest pixel.
window.background = async ({ bake, direction }) => {
  const { background, lights } = await loadBake(bake, { renderer, ktx2Loader });
  const scene = new THREE.Scene();
  scene.background = background;
  const camera = new THREE.PerspectiveCamera(20, W / H, 0.1, 10);
  camera.lookAt(...direction);
  renderer.setRenderTarget(target);
  renderer.render(scene, camera);
  renderer.setRenderTarget(null);
  const pixels = new Float32Array(W * H * 4);
  renderer.readRenderTargetPixels(target, 0, 0, W, H, pixels);
  let peak = { value: -1 };
  for (let i = 0; i < W * H; i++) {
    const value = 0.2126 * pixels[4 * i] + 0.7152 * pixels[4 * i + 1] + 0.0722 * pixels[4 * i + 2];
    if (value > peak.value) peak = { value, x: i % W, y: H - 1 - Math.floor(i / W) };
  }
  // The scene's lights: a split bake's directional ones, each toward its source.
  const toward = (l) => l.position.clone().sub(l.target.position).normalize().toArray();
  return { ...peak, lights: lights.map((l) => ({ directional: l.isDirectionalLight, toward: toward(l) })) };
};
window.glowsift = { ready: true };
</script>`;

// Bakes `map` (also written as input.hdr for three's loader) and measures
// `materials` in the page.
async function measure(chromium, map, materials, options = {}) {
  const dir = await bakeSky(W, H, map, options);
  const roots = { '/pkg/': path.join(__dirname, '..'), '/work/': dir };
  return measureOnPage(chromium.browser, roots, PAGE, { input: '/work/input.hdr', bake: '/work/bake/', materials });
}

const WHITE_DIELECTRIC = { color: 0xffffff, metalness: 0, roughness: 0.5 };
const METAL = { color: 0xffffff, metalness: 1, roughness: 0.35 };
const MIRROR = { color: 0xffffff, metalness: 1, roughness: 0 };
const ROUGH_DIELECTRIC = { color: 0xffffff, metalness: 0, roughness: 1 };

test('glowsift/three in three.js', { skip, timeout: 600000 }, async (t) => {
  const chromium = await launchBrowser();
  t.after(() => chromium.close());

  await t.test(
    'a constant sky: the spheres as bright as under three\u2019s own PMREM, with no PMREM made',
    async () => {
      // Each format, and an exact bake: its working map is the 256-wide
      // input, a 64 face, whose chain the exports alone make.
      const bakes = [
        ...['rgba16f', 'rgba32f', 'rgb9e5', 'r11g11b10', 'uastc-hdr'].map((format) => [format, { format }, 6]),
        ['rgba16f with zstd', { zstd: 3 }, 6],
        ['exact', { exact: true }, 4],
      ];
      for (const [name, options, mips] of bakes) {
        const r = await measure(chromium, skyMap({ sky: 0.8 }), [WHITE_DIELECTRIC, METAL], options);
        assert.deepEqual(r.errors, [], name);
        assert.deepEqual(r.pmremCalls, [], `${name}: loadBake and its drawing ran no PMREMGenerator method`);
        assert.equal(r.isPMREM, true);
        assert.equal(r.mips, mips, `${name}: the face size down to 8 x 8`);
        for (const k of [0, 1]) {
          const ratio = r.ours[k].mean / r.own[k].mean;
          assert.ok(Math.abs(ratio - 1) < 0.03, `${name} sphere ${k}: ${r.ours[k].mean} vs three's ${r.own[k].mean}`);
        }
      }
    },
  );

  await t.test('a sky with light in every band: each region as under three\u2019s own PMREM', async () => {
    const r = await measure(chromium, latLongMap(W, H, bandedSky), [WHITE_DIELECTRIC, METAL, ROUGH_DIELECTRIC]);
    assert.deepEqual(r.errors, []);
    for (const [k, ours] of r.ours.entries()) assertRegionsWithin(ours, r.own[k], 0.03, `sphere ${k}`);
  });

  await t.test(
    'UASTC HDR through three\u2019s KTX2Loader: a compressed PMREM, the spheres as the rgba16f bake lights them, the highlight where three\u2019s own PMREM puts it',
    async () => {
      const materials = [ROUGH_DIELECTRIC, { color: 0xffffff, metalness: 1, roughness: 0.5 }];
      const banded = latLongMap(W, H, bandedSky);
      const float = await measure(chromium, banded, materials);
      const compressed = await measure(chromium, banded, materials, { format: 'uastc-hdr' });
      assert.deepEqual(compressed.errors, []);
      assert.equal(compressed.compressed, true, 'three holds it as a compressed cube');
      assert.equal(compressed.isPMREM, true);
      assert.deepEqual(compressed.pmremCalls, []);
      for (const [k, ours] of compressed.ours.entries()) assertRegionsWithin(ours, float.ours[k], 0.03, `sphere ${k}`);
      const map = skyMap({ sky: 0.05, spot: [0.45, 0.35, 0.82] });
      const r = await measure(chromium, map, [MIRROR], { format: 'uastc-hdr' });
      assertSameHighlight(r, { name: 'uastc-hdr', renderer: 'three', within: 3 });
    },
  );

  await t.test('one bright spot: the mirror sphere\u2019s highlight where three\u2019s own PMREM puts it', async () => {
    const map = skyMap({ sky: 0.05, spot: [0.45, 0.35, 0.82] });
    for (const [name, options] of BAKE_KINDS) {
      const r = await measure(chromium, map, [MIRROR], options);
      assertSameHighlight(r, { name, renderer: 'three', within: 3 });
    }
  });

  await t.test('a split bake\u2019s background shows its sun where the whole bake\u2019s does', async () => {
    // A sun of 0.54 degrees, which the bake hands over as a light.
    const direction = [0.5, 0.3, -0.81];
    const map = sky(2048, 1024, { sky: 0.2, spot: direction, radius: 0.27, bright: 40000 });
    const peaks = {};
    for (const [name, options] of [
      ['whole', {}],
      ['split', { splitSun: true }],
      ['split uastc-hdr', { splitSun: true, format: 'uastc-hdr' }],
    ]) {
      const dir = await bakeSky(2048, 1024, map, options);
      const { lights } = JSON.parse(fs.readFileSync(path.join(dir, 'bake', 'manifest.json'), 'utf8'));
      assert.equal(lights.length, 1, `${name}: the sun is a light`);
      const roots = { '/pkg/': path.join(__dirname, '..'), '/work/': dir };
      // The page's measure, this once, is the background's (assigned last, it wins).
      const page = PAGE.replace('window.background = async', 'window.measure = async');
      const { errors, ...peak } = await measureOnPage(chromium.browser, roots, page, {
        bake: '/work/bake/',
        direction,
      });
      assert.deepEqual(errors, [], name);
      peaks[name] = peak;
    }
    const { whole, split, 'split uastc-hdr': compressed } = peaks;
    // A compressed bake's background is drawn from its compressed cube.
    assert.equal(compressed.lights.length, 1);
    assert.ok(
      Math.hypot(compressed.x - split.x, compressed.y - split.y) <= 1,
      `compressed at ${compressed.x}, ${compressed.y}`,
    );
    assert.ok(
      compressed.value > 0.5 * split.value && compressed.value < 2 * split.value,
      `compressed ${compressed.value}`,
    );
    // The whole bake's maps hold the sun, so three gets no light for it; the split one's does.
    assert.deepEqual(whole.lights, []);
    assert.equal(split.lights.length, 1);
    assert.ok(split.lights[0].directional);
    const s = direction.map((c) => c / Math.hypot(...direction));
    const cosine = split.lights[0].toward.reduce((sum, c, k) => sum + c * s[k], 0);
    assert.ok(cosine > Math.cos((0.5 * Math.PI) / 180), `the light is ${Math.acos(cosine)} rad from the sun`);
    // The whole bake's sun is its light over a few texels; the sky is 0.2.
    assert.ok(whole.value > 1000, `the whole bake's sun: ${whole.value}`);
    assert.ok(
      Math.hypot(whole.x - split.x, whole.y - split.y) <= 3,
      `split at ${split.x}, ${split.y}; whole at ${whole.x}, ${whole.y}`,
    );
    assert.ok(
      split.value > 0.5 * whole.value && split.value < 2 * whole.value,
      `split ${split.value}, whole ${whole.value}`,
    );
  });
});

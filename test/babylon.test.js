'use strict';
// environment.env in headless chromium with Babylon.js from the registry:
// the same sphere lit by Babylon's own HDRCubeTexture of the input panorama
// (prefiltered by Babylon where the material is rough) and by
// `new CubeTexture('environment.env')`, drawn and compared.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { assertSameHighlight, chromiumPath, launchBrowser, measureOnPage } = require('./support/browser');
const { BAKE_KINDS, bakeSky, latLongMap, skyMap } = require('./support/skies');

const skip = chromiumPath()
  ? false
  : 'no chromium on this machine: the browser tests need Debian\u2019s chromium package, which .ci/run installs';

const W = 256;
const H = 128;

const PAGE = `<!doctype html>
<body style="margin:0">
<script type="module">
import { Engine } from '/bjs/Engines/engine.js';
import { Scene } from '/bjs/scene.js';
import { FreeCamera } from '/bjs/Cameras/freeCamera.js';
import { Vector3 } from '/bjs/Maths/math.vector.js';
import { Color3, Color4 } from '/bjs/Maths/math.color.js';
import { CreateSphere } from '/bjs/Meshes/Builders/sphereBuilder.js';
import { PBRMaterial } from '/bjs/Materials/PBR/pbrMaterial.js';
import { CubeTexture } from '/bjs/Materials/Textures/cubeTexture.js';
import { HDRCubeTexture } from '/bjs/Materials/Textures/hdrCubeTexture.js';
const W = 160, H = 120;
const canvas = document.createElement('canvas');
canvas.width = W;
canvas.height = H;
document.body.append(canvas);
const engine = new Engine(canvas, false, { preserveDrawingBuffer: true });
// The sphere lit by the texture textureOf(scene) makes: its mean linear
// luminance and its brightest pixel (x right, y down).
async function draw(textureOf, { metallic, roughness }) {
  const scene = new Scene(engine);
  scene.clearColor = new Color4(0, 0, 0, 0);
  const camera = new FreeCamera('camera', new Vector3(0, 0, -3.2), scene);
  camera.setTarget(Vector3.Zero());
  camera.fov = (40 * Math.PI) / 180;
  const material = new PBRMaterial('sphere', scene);
  Object.assign(material, { albedoColor: Color3.White(), metallic, roughness });
  material.reflectionTexture = textureOf(scene);
  CreateSphere('sphere', { diameter: 2, segments: 64 }, scene).material = material;
  await scene.whenReadyAsync();
  scene.render();
  const pixels = await engine.readPixels(0, 0, W, H);
  scene.dispose();
  let sum = 0, count = 0, peak = { value: -1 };
  const linear = (v) => (v / 255) ** 2.2;
  for (let i = 0; i < W * H; i++) {
    if (pixels[4 * i + 3] < 255) continue;
    const value = 0.2126 * linear(pixels[4 * i]) + 0.7152 * linear(pixels[4 * i + 1]) + 0.0722 * linear(pixels[4 * i + 2]);
    sum += value; count++;
    if (value > peak.value) peak = { value, x: i % W, y: H - 1 - Math.floor(i / W) };
  }
  return { mean: sum / count, peak, count };
}
window.measure = async ({ input, env, materials }) => {
  const scene = new Scene(engine);
  const loaded = new CubeTexture(env, scene);
  await scene.whenReadyAsync();
  await new Promise((resolve) => loaded.onLoadObservable.addOnce(resolve) && loaded.isReady() && resolve());
  const sp = loaded.sphericalPolynomial;
  const polynomial = Object.fromEntries(['x', 'y', 'z', 'xx', 'yy', 'zz', 'yz', 'zx', 'xy'].map((k) => [k, sp[k].asArray()]));
  scene.dispose();
  const own = [], ours = [];
  for (const m of materials) {
    own.push(await draw((scene) => new HDRCubeTexture(input, scene, 256, false, true, false, m.roughness > 0), m));
    ours.push(await draw((scene) => new CubeTexture(env, scene), m));
  }
  return { own, ours, polynomial };
};
window.glowsift = { ready: true };
</script>`;

async function measure(chromium, map, materials, options = {}) {
  const dir = await bakeSky(W, H, map, options);
  const roots = { '/bjs/': path.dirname(require.resolve('@babylonjs/core/package.json')), '/work/': dir };
  const args = { input: '/work/input.hdr', env: '/work/bake/environment.env', materials };
  return measureOnPage(chromium.browser, roots, PAGE, args);
}

test('environment.env in Babylon.js', { skip, timeout: 600000 }, async (t) => {
  const chromium = await launchBrowser();
  t.after(() => chromium.close());

  await t.test('a constant sky: a white rough sphere as bright as under Babylon\u2019s own prefiltering', async () => {
    for (const [name, options] of BAKE_KINDS) {
      const r = await measure(chromium, skyMap(W, H, { sky: 0.5 }), [{ metallic: 0, roughness: 1 }], options);
      assert.deepEqual(r.errors, [], name);
      const ratio = r.ours[0].mean / r.own[0].mean;
      assert.ok(Math.abs(ratio - 1) < 0.03, `${name}: ${r.ours[0].mean} vs Babylon's ${r.own[0].mean}`);
    }
  });

  await t.test(
    'one bright spot: the mirror sphere\u2019s highlight where Babylon\u2019s HDRCubeTexture puts it',
    async () => {
      const map = skyMap(W, H, { sky: 0.05, spot: [0.45, 0.35, -0.82] });
      for (const [name, options] of BAKE_KINDS) {
        const r = await measure(chromium, map, [{ metallic: 1, roughness: 0 }], options);
        assertSameHighlight(r, { name, renderer: 'Babylon', within: 4 });
      }
    },
  );

  await t.test('a linear sky: the irradiance polynomial Babylon loads is E / pi in its own axes', async () => {
    // L = 1 + a.d per channel, whose E / pi at a normal n is 1 + 2/3 a.n.
    const a = [
      [1, 0, 0],
      [0, 0.5, 0],
      [0, 0, 0.25],
    ];
    const map = latLongMap(W, H, (d) => a.map((ac) => 1 + ac[0] * d[0] + ac[1] * d[1] + ac[2] * d[2]));
    const r = await measure(chromium, map, []);
    assert.deepEqual(r.errors, []);
    const sp = r.polynomial;
    const s = Math.SQRT1_2;
    for (const [qx, qy, qz] of [
      [1, 0, 0],
      [0, 1, 0],
      [0, 0, -1],
      [s, -s, 0],
      [0, s, s],
      [-s, 0, s],
    ]) {
      // Babylon's direction q is the bake's (q.z, q.y, q.x).
      const n = [qz, qy, qx];
      for (let c = 0; c < 3; c++) {
        const value =
          sp.x[c] * qx +
          sp.y[c] * qy +
          sp.z[c] * qz +
          sp.xx[c] * qx * qx +
          sp.yy[c] * qy * qy +
          sp.zz[c] * qz * qz +
          sp.yz[c] * qy * qz +
          sp.zx[c] * qz * qx +
          sp.xy[c] * qx * qy;
        const expected = 1 + (2 / 3) * (a[c][0] * n[0] + a[c][1] * n[1] + a[c][2] * n[2]);
        assert.ok(Math.abs(value - expected) < 0.01, `channel ${c} at ${[qx, qy, qz]}: ${value}, not ${expected}`);
      }
    }
  });
});

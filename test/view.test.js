'use strict';
// The view in a real browser: bakes of small maps whose lighting is known,
// served by view() and drawn by headless chromium; what the screenshot shows
// is checked against the test's own ray tracing of the scene the page reports
// (camera and spheres), not against the page's shading.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const g = require('..');
const { view } = require('../lib/view/server');
const { tempDir } = require('./support/cli');
const { chromiumPath, launchBrowser, openView, screenshot } = require('./support/browser');
const { latLongMap } = require('./support/skies');

const skip = chromiumPath()
  ? false
  : 'no chromium on this machine: the browser tests need Debian\u2019s chromium package, which .ci/run installs';

const W = 128;
const H = 64;
const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const add = (a, b, s = 1) => [a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const unit = (a) => a.map((x) => x / Math.hypot(...a));

// The direction lat-long texel (x, y) looks along.
function texelDirection(x, y) {
  const t = (Math.PI * (y + 0.5)) / H;
  const p = 2 * Math.PI * ((x + 0.5) / W - 0.5);
  return [Math.sin(t) * Math.cos(p), Math.cos(t), Math.sin(t) * Math.sin(p)];
}

// Every pixel of the screenshot whose ray hits `sphere` where n.v is at
// least `minFacing` (away from the antialiased rim): { x, y, n, d }.
function spherePixels(state, sphere, minFacing = 0.3) {
  const { eye, target, up, fovY } = state.camera;
  const { width, height } = state.viewport;
  const forward = unit(sub(target, eye));
  const right = unit(cross(forward, up));
  const trueUp = cross(right, forward);
  const t = Math.tan(fovY / 2);
  const out = [];
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const sx = (((x + 0.5) / width) * 2 - 1) * t * (width / height);
      const sy = (1 - ((y + 0.5) / height) * 2) * t;
      const d = unit(add(add(forward, right, sx), trueUp, sy));
      const toEye = sub(eye, sphere.center);
      const b = dot(toEye, d);
      const disc = b * b - (dot(toEye, toEye) - sphere.radius ** 2);
      if (disc < 0) continue;
      const hit = add(eye, d, -b - Math.sqrt(disc));
      const n = unit(sub(hit, sphere.center));
      if (-dot(n, d) >= minFacing) out.push({ x, y, n, d });
    }
  return out;
}

const luminance = (shot, { x, y }) => {
  const i = 3 * (y * shot.width + x);
  return 0.2126 * shot.data[i] + 0.7152 * shot.data[i + 1] + 0.0722 * shot.data[i + 2];
};

// How far the brightest pixel stands above its surroundings: its luminance
// over the mean at a fifth of the sphere's radius on screen around it.
function peakiness(shot, pixels) {
  const brightest = pixels.reduce((a, b) => (luminance(shot, b) > luminance(shot, a) ? b : a));
  const xs = pixels.map((p) => p.x);
  const ring = (Math.max(...xs) - Math.min(...xs)) / 10;
  const around = pixels.filter((p) => Math.abs(Math.hypot(p.x - brightest.x, p.y - brightest.y) - ring) < 1);
  const mean = around.reduce((sum, p) => sum + luminance(shot, p), 0) / around.length;
  return luminance(shot, brightest) / mean;
}

async function bakeInto(map, options) {
  const out = path.join(tempDir(), 'bake');
  await g.bake({ width: W, height: H, data: map }, { out, ...options });
  return out;
}

let chromium;
test.before(async () => {
  if (!skip) chromium = await launchBrowser();
});
test.after(async () => {
  await chromium?.close();
});

// Opens the view of `dir` with URL parameters `query`; resolves to the
// page's scene and its screenshot, having checked that the page logged no error.
async function look(dir, query) {
  const served = await view(dir);
  try {
    const { page, errors } = await openView(chromium.browser, `${served.url}?${query}`);
    const state = await page.evaluate(() => window.glowsift);
    const shot = await screenshot(page);
    await page.close();
    assert.deepEqual(errors, [], 'console errors');
    return { state, shot };
  } finally {
    await served.close();
  }
}

const BAKES = [
  ['the default bake', { size: 64 }],
  ['an exact bake', { exact: true, size: 128 }],
  ['a bake of rgb9e5 texels', { size: 64, format: 'rgb9e5' }],
  ['a bake of r11g11b10 texels', { size: 64, format: 'r11g11b10' }],
  ['a bake of UASTC HDR blocks', { size: 64, format: 'uastc-hdr' }],
  ['a bake of rgba16f levels with zstd', { size: 64, zstd: 3 }],
];

test('the mirror sphere shows a bright texel where reflection puts it; the roughest shows no peak', {
  skip,
}, async () => {
  const [tx, ty] = [86, 22];
  const light = texelDirection(tx, ty);
  const map = new Float32Array(W * H * 3).fill(0.05);
  map.fill(50, 3 * (ty * W + tx), 3 * (ty * W + tx) + 3);
  for (const [name, options] of BAKES) {
    const dir = await bakeInto(map, options);
    const { state, shot } = await look(dir, 'yaw=0&pitch=0&exposure=-5');
    const mirror = state.spheres.find((s) => s.metallic === 1 && s.roughness === 0);
    const pixels = spherePixels(state, mirror, 0.05);
    // Where the geometry puts the light: the pixel whose mirrored ray is closest to it.
    const expected = pixels.reduce(
      (best, p) => {
        const r = add(p.d, p.n, -2 * dot(p.d, p.n));
        return dot(r, light) > best.score ? { ...p, score: dot(r, light) } : best;
      },
      { score: -2 },
    );
    const peak = Math.max(...pixels.map((p) => luminance(shot, p)));
    assert.ok(peak > 100, `${name}: the highlight is missing (brightest ${peak})`);
    const lit = pixels.filter((p) => luminance(shot, p) >= peak / 2);
    const seen = [lit.reduce((s, p) => s + p.x, 0) / lit.length, lit.reduce((s, p) => s + p.y, 0) / lit.length];
    const off = Math.hypot(seen[0] - expected.x, seen[1] - expected.y);
    assert.ok(
      off < 2.5,
      `${name}: highlight at ${seen.map((v) => v.toFixed(1))}, expected near ${[expected.x, expected.y]}`,
    );
  }

  const dir = await bakeInto(map, BAKES[0][1]);
  const { state, shot } = await look(dir, 'yaw=0&pitch=0&exposure=0');
  const metal = state.spheres.filter((s) => s.metallic === 1);
  const mirrorPeak = peakiness(shot, spherePixels(state, metal[0]));
  const roughPeak = peakiness(shot, spherePixels(state, metal.at(-1)));
  assert.ok(mirrorPeak > 3, `the mirror's highlight stands out (${mirrorPeak.toFixed(2)})`);
  assert.ok(roughPeak < 1.15, `the roughest sphere has a peak (${roughPeak.toFixed(2)})`);
});

test('under a constant white sky every sphere is as bright as the sky, with either diffuse', { skip }, async () => {
  const white = new Float32Array(W * H * 3).fill(1);
  for (const [name, options] of BAKES) {
    const dir = await bakeInto(white, options);
    for (const diffuse of ['sh', 'cube']) {
      const { state, shot } = await look(dir, `yaw=0.3&pitch=0.2&exposure=0&diffuse=${diffuse}`);
      const corner = 3 * ((shot.height - 5) * shot.width + shot.width - 5);
      const sky = Array.from(shot.data.subarray(corner, corner + 3));
      for (const sphere of state.spheres) {
        let worst = 0;
        for (const p of spherePixels(state, sphere)) {
          const i = 3 * (p.y * shot.width + p.x);
          for (let c = 0; c < 3; c++) worst = Math.max(worst, Math.abs(shot.data[i + c] - sky[c]));
        }
        const what = `${name}, ${diffuse} diffuse, ${sphere.metallic ? 'metal' : 'dielectric'} r ${sphere.roughness}`;
        assert.ok(worst <= 2, `${what}: off the sky's ${sky} by ${worst}`);
      }
    }
  }
});

test('the page says so when the folder stops being a bake', { skip }, async () => {
  const dir = await bakeInto(new Float32Array(W * H * 3).fill(1), { size: 16, levels: 2 });
  const served = await view(dir);
  try {
    fs.rmSync(path.join(dir, 'manifest.json'));
    const { page } = await openView(chromium.browser, served.url);
    const text = await page.evaluate(() => document.getElementById('problem').textContent);
    assert.match(text, /is not a bake: it has no manifest\.json/);
    await page.close();
  } finally {
    await served.close();
  }
});

test('dragging orbits the camera around the spheres; the slider and the select redraw', { skip }, async () => {
  const dir = await bakeInto(new Float32Array(W * H * 3).fill(0.5), { size: 16, levels: 2 });
  const served = await view(dir);
  try {
    const { page, errors } = await openView(chromium.browser, `${served.url}?yaw=0&pitch=0`);
    const scene = () => page.evaluate(() => ({ frames: window.glowsift.frames, eye: window.glowsift.camera.eye }));
    const redrawn = async (change) => {
      const before = (await scene()).frames;
      await change();
      await page.waitForFunction((n) => window.glowsift.frames > n, {}, before);
      return scene();
    };
    const start = await scene();
    const dragged = await redrawn(async () => {
      await page.mouse.move(480, 300);
      await page.mouse.down();
      await page.mouse.move(580, 300, { steps: 5 });
      await page.mouse.up();
    });
    assert.ok(dragged.eye[0] < -1, `the camera moved round to -x: ${dragged.eye}`);
    assert.ok(Math.abs(Math.hypot(...dragged.eye) - Math.hypot(...start.eye)) < 1e-9, 'at the same distance');

    const sky = async () => {
      const shot = await screenshot(page);
      return shot.data[3 * ((shot.height - 5) * shot.width + shot.width - 5)];
    };
    const bright = await sky();
    await redrawn(async () => {
      await page.focus('#exposure');
      for (let k = 0; k < 10; k++) await page.keyboard.press('ArrowLeft');
    });
    assert.equal(await page.$eval('#ev', (e) => e.textContent), '-1.0 EV');
    assert.ok((await sky()) < bright - 20, 'one stop down darkens the sky');
    await redrawn(() => page.select('#diffuse', 'cube'));
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await served.close();
  }
});

test('a split bake shows its lights on the spheres, as the whole bake shows the sun in its maps', {
  skip,
}, async () => {
  // A sun 3 degrees across at 2000 times a dim sky, where the mirror sphere's reflection shows it.
  const [width, height] = [512, 256];
  const sun = unit([0.5, 0.35, 1]);
  const map = latLongMap(width, height, (d) =>
    dot(d, sun) > Math.cos(1.5 * (Math.PI / 180)) ? 100 : 0.05 + 0.03 * d[1],
  );
  const shots = [];
  for (const splitSun of [false, true]) {
    const out = path.join(tempDir(), 'bake');
    await g.bake({ width, height, data: map }, { out, size: 128, splitSun });
    shots.push(await look(out, 'yaw=0&pitch=0&exposure=-1'));
    fs.rmSync(path.dirname(out), { recursive: true, force: true });
  }
  const [whole, split] = shots;
  for (const sphere of whole.state.spheres) {
    const pixels = spherePixels(whole.state, sphere);
    const mean = (shot) => pixels.reduce((sum, p) => sum + luminance(shot, p), 0) / pixels.length;
    const [a, b] = [mean(whole.shot), mean(split.shot)];
    const what = `${sphere.metallic ? 'metal' : 'dielectric'} r ${sphere.roughness}`;
    assert.ok(Math.abs(a - b) < 0.05 * a + 2, `${what}: ${b.toFixed(1)} split against ${a.toFixed(1)} whole`);
    if (sphere.roughness === 0) {
      const brightest = (shot) => pixels.reduce((best, p) => (luminance(shot, p) > luminance(shot, best) ? p : best));
      const [p, q] = [brightest(whole.shot), brightest(split.shot)];
      assert.ok(Math.hypot(p.x - q.x, p.y - q.y) < 3, `${what}: the sun at ${[q.x, q.y]} against ${[p.x, p.y]}`);
    }
  }
});

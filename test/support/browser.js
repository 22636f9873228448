'use strict';
// Debian's chromium, headless, driven with puppeteer-core: the browser of
// the view's tests and of the README's screenshot. WebGL runs on the CPU
// (SwiftShader), as on a machine without a GPU.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const CANDIDATES = [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser', '/usr/bin/google-chrome'];

// The browser's executable, or null when this machine has none.
function chromiumPath() {
  return CANDIDATES.find((file) => file && fs.existsSync(file)) ?? null;
}

async function launchBrowser() {
  const puppeteer = require('puppeteer-core');
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'glowsift-chromium-'));
  const args = [
    '--disable-gpu',
    '--enable-unsafe-swiftshader',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  // The sandbox cannot start as root; elsewhere it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // The sanitizer run preloads its runtime into node; the browser gets none of it.
  const env = { ...process.env };
  for (const name of ['LD_PRELOAD', 'ASAN_OPTIONS', 'UBSAN_OPTIONS']) delete env[name];
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, userDataDir, args, env });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// Opens `url` at width x height; resolves once the view has drawn (or
// shown a problem) to { page, errors }: errors collects every console error
// and uncaught exception of the page.
async function openView(browser, url, { width = 960, height = 540, timeout = 60000 } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({ width, height, deviceScaleFactor: 1 });
  await page.goto(url);
  await page.waitForFunction(() => window.glowsift?.ready || window.glowsift?.problem, { timeout });
  return { page, errors };
}

// The page as RGB pixels: { width, height, data } with 3 bytes a pixel.
async function screenshot(page) {
  const { decode } = await import('fast-png');
  const image = decode(await page.screenshot({ type: 'png' }));
  const data = new Uint8Array(image.width * image.height * 3);
  for (let i = 0; i < image.width * image.height; i++)
    for (let c = 0; c < 3; c++) data[3 * i + c] = image.data[image.channels * i + c];
  return { width: image.width, height: image.height, data };
}

// Serves `html` at / beside `roots` (serveStatic), opens it once it sets
// window.glowsift.ready (within two minutes: a page of many modules), and resolves to what its window.measure(args)
// gives, with the page's console errors.
async function measureOnPage(browser, roots, html, args) {
  const { serveStatic } = require('./static');
  const served = await serveStatic(roots, { '/': html, '/favicon.ico': '' });
  try {
    const { page, errors } = await openView(browser, served.url, { timeout: 120000 });
    const result = await page.evaluate((a) => window.measure(a), args);
    await page.close();
    return { ...result, errors };
  } finally {
    await served.close();
  }
}

// The mirror sphere's highlight as the renderer's own pipeline draws it
// (r.own) and as the bake does (r.ours), on the 160 x 120 pages of the
// renderers' tests: the renderer's well off the centre (a spot off every
// axis, which a mirrored face or a wrong flip moves), ours within `within`
// pixels of it.
function assertSameHighlight(r, { name, renderer, within }) {
  const assert = require('node:assert/strict');
  assert.deepEqual(r.errors, [], name);
  const [own, ours] = [r.own[0].peak, r.ours[0].peak];
  assert.ok(Math.abs(own.x - 80) > 10 && Math.abs(own.y - 60) > 10, `${renderer}'s highlight at ${own.x}, ${own.y}`);
  assert.ok(
    Math.hypot(ours.x - own.x, ours.y - own.y) <= within,
    `${name}: ours at ${ours.x}, ${ours.y}; ${renderer}'s at ${own.x}, ${own.y}`,
  );
}

// The page's regions(W, H, lit, rgbOf): a sphere drawn W x H as the mean
// linear colour of each of 3 x 3 regions of its box (row 0 at the top),
// pixel i counted where lit(i), its colour rgbOf(i), and its brightest
// pixel (x right, y down).
const REGIONS = `function regions(W, H, lit, rgbOf) {
  let x0 = W, x1 = 0, y0 = H, y1 = 0;
  for (let i = 0; i < W * H; i++)
    if (lit(i)) {
      const x = i % W, y = H - 1 - Math.floor(i / W);
      x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
    }
  const cells = Array.from({ length: 9 }, () => ({ rgb: [0, 0, 0], count: 0 }));
  let peak = { value: -1 };
  for (let i = 0; i < W * H; i++) {
    if (!lit(i)) continue;
    const x = i % W, y = H - 1 - Math.floor(i / W);
    const cell = cells[3 * Math.min(2, Math.floor((3 * (y - y0)) / (y1 - y0 + 1))) + Math.min(2, Math.floor((3 * (x - x0)) / (x1 - x0 + 1)))];
    const rgb = rgbOf(i);
    rgb.forEach((v, c) => { cell.rgb[c] += v; });
    cell.count++;
    const value = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    if (value > peak.value) peak = { value, x, y };
  }
  return { cells: cells.map(({ rgb, count }) => ({ rgb: rgb.map((v) => v / count), count })), peak };
}`;

// Every region and channel of `ours` within `tolerance` of `theirs` (both regions() of a page).
function assertRegionsWithin(ours, theirs, tolerance, what) {
  const assert = require('node:assert/strict');
  ours.cells.forEach((cell, k) => {
    if (cell.count < 40) return;
    cell.rgb.forEach((v, c) => {
      const ratio = v / theirs.cells[k].rgb[c];
      assert.ok(
        Math.abs(ratio - 1) < tolerance,
        `${what}: region ${k} channel ${c}: ${v} vs ${theirs.cells[k].rgb[c]}`,
      );
    });
  });
}

module.exports = {
  REGIONS,
  assertRegionsWithin,
  chromiumPath,
  launchBrowser,
  openView,
  screenshot,
  measureOnPage,
  assertSameHighlight,
};

'use strict';
// The README's loading snippets, run as written in headless chromium on a
// bake served at lighting/: each draws with no error and shows a lit sphere.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const g = require('..');
const { tempDir } = require('./support/cli');
const { chromiumPath, launchBrowser, openView, screenshot } = require('./support/browser');
const { serveStatic } = require('./support/static');

const skip = chromiumPath()
  ? false
  : 'no chromium on this machine: the browser tests need Debian\u2019s chromium package, which .ci/run installs';

const root = path.join(__dirname, '..');
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');

// The first ```js block after `heading`.
function snippetAfter(heading) {
  const from = readme.indexOf(`\n${heading}\n`);
  assert.ok(from >= 0, `the README has ${heading}`);
  const block = /```js\n([\s\S]*?)```/.exec(readme.slice(from));
  return block[1];
}

const IMPORTS = {
  three: '/pkg/node_modules/three/build/three.module.js',
  'ktx-parse': '/pkg/node_modules/ktx-parse/dist/index.mjs',
  'glowsift/three': '/pkg/lib/three.mjs',
  'glowsift/babylon': '/pkg/lib/babylon.mjs',
  '@babylonjs/core/': '/pkg/node_modules/@babylonjs/core/',
};
const pageOf = (snippet) => `<!doctype html>
<body style="margin:0; background:#000">
<script type="importmap">${JSON.stringify({ imports: IMPORTS })}</script>
<script type="module">
${snippet}
window.glowsift = { ready: true };
</script>`;

test('the README\u2019s snippets run as written', { skip, timeout: 600000 }, async (t) => {
  const dir = tempDir();
  await g.bake(undefined, { out: path.join(dir, 'lighting'), size: 64 });
  const chromium = await launchBrowser();
  t.after(() => chromium.close());
  for (const heading of ['## Load it in three.js', '## Load it in Babylon.js']) {
    await t.test(heading.slice(3), async () => {
      const served = await serveStatic(
        { '/pkg/': root, '/lighting/': path.join(dir, 'lighting') },
        { '/': pageOf(snippetAfter(heading)), '/favicon.ico': '' },
      );
      try {
        const { page, errors } = await openView(chromium.browser, `${served.url}/`, {
          width: 640,
          height: 360,
          timeout: 120000,
        });
        // Babylon draws in its render loop once the environment has loaded.
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1500)));
        const shot = await screenshot(page);
        await page.close();
        assert.deepEqual(errors, []);
        const centre = 3 * (180 * shot.width + 320);
        const lit = shot.data[centre] + shot.data[centre + 1] + shot.data[centre + 2];
        assert.ok(lit > 30, `the sphere at the centre is lit (${lit})`);
      } finally {
        await served.close();
      }
    });
  }
});

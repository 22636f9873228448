'use strict';
// docs/view.png, the README's picture of `glowsift view`: the default bake of
// the built-in test environment, drawn in headless chromium the way the
// view's tests draw it (test/support/browser.js).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { bake, view } = require('..');
const { chromiumPath, launchBrowser, openView } = require('../test/support/browser');

async function main() {
  if (!chromiumPath()) throw new Error('no chromium on this machine (Debian: apt-get install chromium)');
  const dir = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'glowsift-shot-')), 'bake');
  await bake(undefined, { out: dir });
  const served = await view(dir);
  const chromium = await launchBrowser();
  try {
    const { page, errors } = await openView(chromium.browser, served.url);
    if (errors.length > 0) throw new Error(`the page logged errors: ${errors.join('; ')}`);
    const file = path.resolve(__dirname, '..', 'docs', 'view.png');
    await page.screenshot({ path: file });
    console.log(`wrote ${path.relative(process.cwd(), file)}`);
  } finally {
    await chromium.close();
    await served.close();
    fs.rmSync(path.dirname(dir), { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`screenshot: ${error.message}`);
  process.exitCode = 1;
});

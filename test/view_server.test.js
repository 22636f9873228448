'use strict';
// The view's server as a hostile client meets it: malformed targets, files
// the bake does not list, links swapped in under a listed name. Every
// request gets an answer, and only the page and the bake's files go out.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const g = require('..');
const { view } = require('../lib/view/server');
const { tempDir } = require('./support/cli');

// One raw request on its own connection; resolves to the status line.
function rawRequest(port, lines) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.end(`${lines.join('\r\n')}\r\n\r\n`));
    let reply = '';
    socket.on('data', (chunk) => {
      reply += chunk;
    });
    socket.on('end', () => resolve(reply.split('\r\n')[0]));
    socket.on('error', reject);
  });
}

test('malformed targets get 400, unlisted files and links 404, and the server keeps answering', async () => {
  const dir = path.join(tempDir(), 'bake');
  await g.bake(undefined, { size: 16, levels: 2, out: dir });
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'my notes');
  const outside = path.join(tempDir(), 'secret');
  fs.writeFileSync(outside, 'secret');
  const served = await view(dir);
  try {
    const port = Number(new URL(served.url).port);
    const host = `Host: 127.0.0.1:${port}`;
    for (const target of ['http://[/', 'http://a:b:c/', 'http://%zz/'])
      assert.equal(await rawRequest(port, [`GET ${target} HTTP/1.1`, host]), 'HTTP/1.1 400 Bad Request', target);
    const get = async (name) => (await fetch(`${served.url}bake/${name}`)).status;
    assert.equal(await get('manifest.json'), 200);
    assert.equal(await get('specular.ktx2'), 200);
    assert.equal(await get('notes.txt'), 404, 'a file the manifest does not list');
    fs.rmSync(path.join(dir, 'dfg.png'));
    fs.symlinkSync(outside, path.join(dir, 'dfg.png'));
    assert.equal(await get('dfg.png'), 404, 'a link under a listed name');
    assert.equal((await fetch(served.url)).status, 200, 'the page, after all that');
  } finally {
    await served.close();
  }
});

test('a FIFO or a device under the names a bake reads hangs nothing and grows nothing', async () => {
  const { execFileSync } = require('node:child_process');
  const dir = path.join(tempDir(), 'bake');
  await g.bake(undefined, { size: 16, levels: 2, out: dir });
  // A listed file replaced by a FIFO: not found, and the server keeps answering.
  fs.rmSync(path.join(dir, 'dfg.png'));
  execFileSync('mkfifo', [path.join(dir, 'dfg.png')]);
  const served = await view(dir);
  try {
    const signal = AbortSignal.timeout(5000);
    assert.equal((await fetch(`${served.url}bake/dfg.png`, { signal })).status, 404);
    assert.equal((await fetch(served.url, { signal })).status, 200);
  } finally {
    await served.close();
  }
  // The manifest itself a FIFO, or a link to a device: refused in one line,
  // by the view and by a bake into the folder alike.
  const manifest = path.join(dir, 'manifest.json');
  for (const plant of [() => execFileSync('mkfifo', [manifest]), () => fs.symlinkSync('/dev/zero', manifest)]) {
    fs.rmSync(manifest, { force: true });
    plant();
    await assert.rejects(
      view(dir),
      /bake is not a bake: its manifest\.json cannot be read \((it is not a regular file|it is a link)\)/,
    );
    await assert.rejects(
      g.bake(undefined, { size: 16, levels: 2, out: dir }),
      /bake: holds \S+, which no earlier bake wrote/,
    );
  }
});

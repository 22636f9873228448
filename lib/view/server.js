'use strict';
// glowsift view: a bake folder served on 127.0.0.1, with a page that lights
// spheres with it in WebGL2 (lib/view/). The page reads the bake's own
// files; the server hands out the page and the files the bake's manifest
// lists, nothing else, and answers every request, however malformed.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { problem, option } = require('../errors');
const { bakedNames, readManifest, isOurManifest, openRegular } = require('../output/folder');

const SCRIPT = 'text/javascript; charset=utf-8';
// three.js's Basis transcoder and Zstandard decoder, with which the page
// decodes a compressed bake: served when three is installed.
function threeDecoders() {
  let libs;
  try {
    libs = path.join(path.dirname(require.resolve('three')), '..', 'examples', 'jsm', 'libs');
  } catch {
    return {};
  }
  return {
    '/basis_transcoder.js': [path.join(libs, 'basis', 'basis_transcoder.js'), SCRIPT],
    '/basis_transcoder.wasm': [path.join(libs, 'basis', 'basis_transcoder.wasm'), 'application/wasm'],
    '/zstddec.js': [path.join(libs, 'zstddec.module.js'), SCRIPT],
  };
}
const PAGE = {
  '/': [path.join(__dirname, 'index.html'), 'text/html; charset=utf-8'],
  '/page.mjs': [path.join(__dirname, 'page.mjs'), SCRIPT],
  '/half.mjs': [path.join(__dirname, 'half.mjs'), SCRIPT],
  '/ktx-parse.js': [require.resolve('ktx-parse'), SCRIPT],
  ...threeDecoders(),
};
const TYPES = { '.json': 'application/json', '.ktx2': 'image/ktx2', '.png': 'image/png', '.hdr': 'image/vnd.radiance' };
// A name the bake writes: no folder, no hidden file.
const BAKE_FILE = /^[\w-][\w.-]*$/;

// Why `dir` cannot be viewed, as one line; null when it holds a bake.
function problemOf(dir) {
  if (!fs.existsSync(dir)) return `${dir}: no such folder`;
  let manifest;
  try {
    manifest = readManifest(dir);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR')
      return `${dir} is not a bake: it has no manifest.json (make one with glowsift bake --out ${dir})`;
    return `${dir} is not a bake: its manifest.json cannot be read (${error.code === 'ELOOP' ? 'it is a link' : error.message})`;
  }
  if (!isOurManifest(manifest)) return `${dir} is not a bake: its manifest.json was not written by glowsift`;
  const has = (file) => manifest.files.some((f) => f.file === file) && fs.existsSync(path.join(dir, file));
  const missing = ['specular.ktx2', 'dfg.ktx2'].find((file) => !has(file));
  if (missing) return `${dir} cannot be shown: the bake has no ${missing} (bake it again with this version)`;
  return null;
}

// Nothing is cached: the folder may be baked again while the view runs.
function head(response, status, type) {
  response.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
}

function send(response, status, type, body) {
  head(response, status, type);
  response.end(body);
}

// The bake's file at `pathname` (/bake/NAME, NAME percent-encoded), opened,
// or null when there is none: a name the manifest lists, opened without
// following a link, and a regular file once open (what was checked is what
// is read, whatever is swapped in under the name meanwhile).
function openBakeFile(dir, pathname) {
  if (!pathname.startsWith('/bake/')) return null;
  let name;
  try {
    name = decodeURIComponent(pathname.slice('/bake/'.length));
  } catch {
    return null; // a malformed escape names nothing
  }
  if (!BAKE_FILE.test(name) || !bakedNames(dir)?.has(name)) return null;
  try {
    return { fd: openRegular(path.join(dir, name)).fd, name };
  } catch {
    return null; // gone, a link, not a regular file or unreadable: not found
  }
}

// The request's path, or null when its target does not parse.
function pathOf(request) {
  try {
    return new URL(request.url, 'http://localhost').pathname;
  } catch {
    return null;
  }
}

function handler(dir, hosts) {
  return (request, response) => {
    // A page elsewhere that rebinds its own name to 127.0.0.1 sends its own Host.
    if (!hosts.has(request.headers.host)) return send(response, 403, 'text/plain', 'not this host\n');
    const pathname = pathOf(request);
    if (pathname === null) return send(response, 400, 'text/plain', 'bad request\n');
    if (request.method !== 'GET' && request.method !== 'HEAD') return send(response, 405, 'text/plain', 'GET only\n');
    if (pathname in PAGE) {
      const [file, type] = PAGE[pathname];
      return send(response, 200, type, fs.readFileSync(file));
    }
    if (pathname === '/info.json')
      // The folder's name only: where it lies on this machine is not the page's to know.
      return send(
        response,
        200,
        TYPES['.json'],
        JSON.stringify({
          dir: path.basename(dir),
          problem: problemOf(dir)?.replaceAll(dir, path.basename(dir)) ?? null,
        }),
      );
    const file = openBakeFile(dir, pathname);
    if (!file) return send(response, 404, 'text/plain', 'not found\n');
    // Streamed: a large bake's cube maps do not hold up the server.
    head(response, 200, TYPES[path.extname(file.name)] ?? 'application/octet-stream');
    fs.createReadStream(null, { fd: file.fd })
      .on('error', () => response.destroy())
      .pipe(response);
  };
}

// view(dir, { port }): serves the bake in `dir` on 127.0.0.1 (on `port`, or
// a free one). Resolves to { url, close() } once it listens; rejects with a
// BakeError when `dir` holds no bake or the port is taken.
async function view(dir, { port = 0 } = {}) {
  if (!Number.isInteger(port) || port < 0 || port > 65535)
    throw problem(
      'option',
    )`${option('port')}: expected a whole number from 0 to 65535, got ${port === '' ? 'an empty value' : port}`;
  const missing = problemOf(dir);
  if (missing) throw problem('view')`${missing}`;
  const hosts = new Set();
  const server = http.createServer(handler(path.resolve(dir), hosts));
  await new Promise((resolve, reject) => {
    server.once('error', (error) =>
      reject(error.code === 'EADDRINUSE' ? problem('view')`${option('port')} ${port}: already in use` : error),
    );
    server.listen(port, '127.0.0.1', resolve);
  });
  const bound = server.address().port;
  for (const name of ['127.0.0.1', 'localhost']) hosts.add(`${name}:${bound}`);
  return {
    url: `http://127.0.0.1:${bound}/`,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

module.exports = { view };

'use strict';
// A static file server for the browser tests: each URL prefix served from a
// folder (the package itself, a bake), plus pages given as text.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.json': 'application/json',
};

// `roots` { '/prefix/': folder }, `pages` { '/path': text }; resolves to
// { url, close() }.
async function serveStatic(roots, pages = {}) {
  const server = http.createServer((request, response) => {
    const { pathname } = new URL(request.url, 'http://localhost');
    if (pages[pathname] !== undefined) {
      response.writeHead(200, { 'content-type': TYPES[path.extname(pathname)] ?? 'text/html' });
      response.end(pages[pathname]);
      return;
    }
    const prefix = Object.keys(roots).find((p) => pathname.startsWith(p));
    const file = prefix && path.join(roots[prefix], decodeURIComponent(pathname.slice(prefix.length)));
    if (!file?.startsWith(roots[prefix]) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

module.exports = { serveStatic };

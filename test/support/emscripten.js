'use strict';
// An Emscripten build meant for a script tag or a package's CommonJS build
// that an ES module package cannot require, evaluated here as CommonJS: its
// module, instantiated with `options`, its .wasm found beside it.
const fs = require('node:fs');
const path = require('node:path');

function emscriptenModule(file, options = {}) {
  const module = { exports: {} };
  const dir = path.dirname(file);
  new Function('module', 'exports', '__filename', '__dirname', 'require', fs.readFileSync(file, 'utf8'))(
    module,
    module.exports,
    file,
    dir,
    require,
  );
  return module.exports({ locateFile: (name) => path.join(dir, name), ...options });
}

module.exports = { emscriptenModule };

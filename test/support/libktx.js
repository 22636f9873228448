'use strict';
// libktx, the Khronos KTX library, in the WebAssembly build the glTF sample
// viewer's package ships: a real reader of KTX2 that refuses a file whose
// data format descriptor does not match its vkFormat. The package is an ES
// module package, so its CommonJS build is evaluated as such here.
const fs = require('node:fs');
const path = require('node:path');

const LIBS = path.join(path.dirname(require.resolve('@khronosgroup/gltf-viewer/package.json')), 'dist', 'libs');

let loaded = null;
function libktx() {
  if (!loaded) {
    const file = path.join(LIBS, 'libktx.js');
    const module = { exports: {} };
    new Function('module', 'exports', '__filename', '__dirname', 'require', fs.readFileSync(file, 'utf8'))(
      module,
      module.exports,
      file,
      LIBS,
      require,
    );
    // Its own messages (a refusal prints one) stay off the test's output.
    loaded = module.exports({ locateFile: (name) => path.join(LIBS, name), printErr: () => {}, print: () => {} });
  }
  return loaded;
}

// What libktx reads of a KTX2 file: its vkFormat (0 when it refuses the
// file), its component count and its base size.
async function readWithLibktx(bytes) {
  const ktx = await libktx();
  const texture = new ktx.ktxTexture(new Uint8Array(bytes));
  return { vkFormat: texture.vkFormat, components: texture.numComponents, width: texture.baseWidth };
}

module.exports = { readWithLibktx };

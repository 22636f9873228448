'use strict';
// libktx, the Khronos KTX library, in the WebAssembly build the glTF sample
// viewer's package ships: a real reader of KTX2 that refuses a file whose
// data format descriptor does not match its vkFormat. The package is an ES
// module package, so its CommonJS build is evaluated as such.
const path = require('node:path');
const { emscriptenModule } = require('./emscripten');

const LIBS = path.join(path.dirname(require.resolve('@khronosgroup/gltf-viewer/package.json')), 'dist', 'libs');

let loaded = null;
function libktx() {
  // Its own messages (a refusal prints one) stay off the test's output.
  loaded ??= emscriptenModule(path.join(LIBS, 'libktx.js'), { printErr: () => {}, print: () => {} });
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

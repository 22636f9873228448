'use strict';
// The six exports of the native module, exactly as it exports them (loaded
// on first use, on the main thread), the bake, the panorama reader and the
// view of a bake in the browser.
const { published } = require('./lib/native');
const { bake } = require('./lib/bake');
const { readPanorama } = require('./lib/input/input');
const { BakeError } = require('./lib/errors');

const EXPORTS = ['prefilter', 'prefilterDiff', 'nextlevel', 'getCubmap', 'calcSH9', 'test1'];

for (const name of EXPORTS) {
  Object.defineProperty(module.exports, name, { enumerable: true, get: () => published(name)[name] });
}
module.exports.bake = bake;
module.exports.readPanorama = readPanorama;
// The view's server (node's http) is loaded only by a program that serves one.
module.exports.view = (dir, options) => require('./lib/view/server').view(dir, options);
module.exports.BakeError = BakeError;

'use strict';
// The six exports of the native module, exactly as it exports them (loaded
// on first use, on the main thread), the bake, and the panorama reader.
const { published } = require('./lib/native');
const { bake } = require('./lib/bake');
const { readPanorama } = require('./lib/input');

const EXPORTS = ['prefilter', 'prefilterDiff', 'nextlevel', 'getCubmap', 'calcSH9', 'test1'];

for (const name of EXPORTS) {
  Object.defineProperty(module.exports, name, { enumerable: true, get: () => published(name)[name] });
}
module.exports.bake = bake;
module.exports.readPanorama = readPanorama;

'use strict';
// The plan of a bake: one list of steps, each with a label, a cost that
// makes progress move with time, and its own work. Making the plan checks
// every size the bake will ask for, so a map that cannot be baked is refused
// before any work; running it runs each step's work in turn. The default
// bake runs the bake's own kernels (plan-cube.js); --exact runs the six
// exports' operations as they always were (plan-exact.js).
const { problem } = require('../errors');
const { planCube } = require('./plan-cube');
const { planExact } = require('./plan-exact');

// A lat-long panorama is twice as wide as it is high: exactly, for the exact
// bake's halvings; within 1 % for the default bake, which resamples.
function checkLatLong({ width, height, source }, exact) {
  const ratio = width / height;
  if (exact ? width !== 2 * height : Math.abs(ratio - 2) > 0.02)
    throw problem(
      'inputSize',
    )`${source}: a lat-long map must be twice as wide as it is high${exact ? '' : ' (within 1 %)'}; got ${width} x ${height}`;
}

function planBake(map, o) {
  checkLatLong(map, o.exact);
  return o.exact ? planExact(map, o, map.source) : planCube(map, o, map.source);
}

module.exports = { planBake };

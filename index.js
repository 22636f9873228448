'use strict';
// The native module's functions, exactly as it exports them, and the bake
// built on them.
const native = require('./lib/native');
const { bake } = require('./lib/bake');

module.exports = { ...native, bake };

'use strict';
// The native module's functions, exactly as it exports them.
module.exports = require('./build/glowsift.node');

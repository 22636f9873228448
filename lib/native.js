'use strict';
// The built native module.
module.exports = require('../build/glowsift.node');

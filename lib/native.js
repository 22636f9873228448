'use strict';
// The built native module. GLOWSIFT_ADDON names another build of it (the
// sanitizer build, for its test run).
const path = require('node:path');

module.exports = require(process.env.GLOWSIFT_ADDON ? path.resolve(process.env.GLOWSIFT_ADDON) : '../build/glowsift.node');

'use strict';
// 8-bit RGB or RGBA PNG files, deflated by the engine on its pool, so an
// image costs the event loop nothing but the call.
const { run } = require('../engine');

// `pixels`: width x height RGB (or, with `channels` 4, RGBA) bytes, row 0 at the top.
async function encodePng(width, height, pixels, channels = 3) {
  return Buffer.from(await run('encodePng', [pixels, width, height, channels]));
}

module.exports = { encodePng };

'use strict';
// The largest panorama the bake takes, checked against what a file's header
// claims before any buffer of that size is made.
const { BakeError } = require('./errors');

// The largest --max-texels takes.
const MOST_TEXELS = 2 ** 31;

function checkTexels(name, width, height, maxTexels) {
  const texels = width * height;
  if (texels <= maxTexels) return;
  const advice =
    texels <= MOST_TEXELS
      ? `pass --max-texels ${texels} to bake it`
      : `the bake takes at most ${MOST_TEXELS} (--max-texels ${MOST_TEXELS})`;
  throw new BakeError(
    `${name}: ${width} x ${height} is ${texels} texels, more than --max-texels ${maxTexels}; ${advice}`,
  );
}

module.exports = { checkTexels, MOST_TEXELS };

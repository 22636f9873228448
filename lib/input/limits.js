'use strict';
// The largest panorama the bake takes, checked against what a file's header
// claims before any buffer of that size is made.
const { problem, option } = require('../errors');

// The largest --max-texels takes: 32768 x 32768, 12 GiB of RGB floats,
// within what one Float32Array holds (2^32 elements).
const MOST_TEXELS = 2 ** 30;

function checkTexels(name, width, height, maxTexels) {
  const texels = width * height;
  if (texels <= maxTexels) return;
  if (texels <= MOST_TEXELS)
    throw problem(
      'inputSize',
    )`${name}: ${width} x ${height} is ${texels} texels, more than ${option('maxTexels')} ${maxTexels}; pass ${option('maxTexels')} ${texels} to bake it`;
  throw problem(
    'inputSize',
  )`${name}: ${width} x ${height} is ${texels} texels, more than ${option('maxTexels')} ${maxTexels}; the bake takes at most ${MOST_TEXELS} (${option('maxTexels')} ${MOST_TEXELS})`;
}

module.exports = { checkTexels, MOST_TEXELS };

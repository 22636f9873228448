'use strict';
// The largest panorama the bake takes, checked against what a file's header
// claims before any buffer of that size is made.
const { BakeError } = require('./errors');

function checkTexels(name, width, height, maxTexels) {
  const texels = width * height;
  if (texels > maxTexels)
    throw new BakeError(
      `${name}: ${width} x ${height} is ${texels} texels, more than --max-texels ${maxTexels}; pass --max-texels ${texels} to bake it`,
    );
}

module.exports = { checkTexels };

'use strict';
// The split-sum environment BRDF: a table of (A, B) over n.v and roughness,
// the same for every bake, and its two files (dfg.ktx2, dfg.png).
const { FILE_COST } = require('../output/files');
const { ktxFile } = require('./ktx2');
const { encodePng } = require('./png');

// The table as 8 bits: red A, green B, row 0 the smoothest.
function dfgPixels({ size, data }) {
  const pixels = new Uint8Array(size * size * 3);
  const byte = (v) => Math.round(Math.min(1, Math.max(0, v)) * 255);
  for (let t = 0; t < size * size; t++) {
    pixels[3 * t] = byte(data[2 * t]);
    pixels[3 * t + 1] = byte(data[2 * t + 1]);
  }
  return pixels;
}

// dfg.ktx2 (half floats, as a renderer loads it) and dfg.png (to look at);
// `packed()` the table's texels as the bake's job packed them.
function encodeDfg(encode, dfg, packed) {
  encode(
    'dfg.ktx2',
    FILE_COST.ktx2 * dfg.size ** 2,
    () => ktxFile({ levels: [{ size: dfg.size, bytes: packed() }], faceCount: 1, format: 'rg16f' }),
    () => ({ kind: 'dfg', format: 'rg16f', width: dfg.size, height: dfg.size }),
  );
  encode(
    'dfg.png',
    FILE_COST.png * dfg.size ** 2,
    () => encodePng(dfg.size, dfg.size, dfgPixels(dfg)),
    () => ({ kind: 'dfg preview', width: dfg.size, height: dfg.size }),
  );
}

// How a renderer reads the table, for the manifest.
const DFG_CONVENTION = 'u = n.v, v = roughness at texel centres, row 0 the smoothest; specular = F0 * A + B';

module.exports = { encodeDfg, DFG_CONVENTION };

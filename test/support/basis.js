'use strict';
// three.js's own Basis Universal transcoder (the one its KTX2Loader runs in
// the browser), in node: a reader of UASTC HDR KTX2 files, Zstandard
// included, that owes nothing to the encoder that wrote them: an
// Emscripten build meant for a script tag.
const path = require('node:path');
const { emscriptenModule } = require('./emscripten');

const DIR = path.join(path.dirname(require.resolve('three')), '..', 'examples', 'jsm', 'libs', 'basis');

let loaded = null;
function transcoder() {
  loaded ??= emscriptenModule(path.join(DIR, 'basis_transcoder.js')).then((basis) => {
    basis.initializeBasis();
    return basis;
  });
  return loaded;
}

// A half float's value.
function halfValue(h) {
  const e = (h >> 10) & 31;
  const m = h & 1023;
  const sign = h & 0x8000 ? -1 : 1;
  if (e === 0) return sign * m * 2 ** -24;
  if (e === 31) return m ? Number.NaN : sign * Number.POSITIVE_INFINITY;
  return sign * (1 + m / 1024) * 2 ** (e - 15);
}

// The texels of a UASTC HDR cube file as the transcoder decodes them: for
// each level, its size and each face's RGBA floats; null when it refuses
// the file.
async function decodeUastcCube(bytes) {
  const basis = await transcoder();
  const file = new basis.KTX2File(new Uint8Array(bytes));
  try {
    if (!file.isValid() || !file.isHDR() || !file.startTranscoding()) return null;
    const format = basis.transcoder_texture_format.cTFRGBA_HALF.value;
    return Array.from({ length: file.getLevels() }, (_, level) => {
      const { origWidth: size } = file.getImageLevelInfo(level, 0, 0);
      const faces = Array.from({ length: file.getFaces() }, (_, face) => {
        const out = new Uint8Array(file.getImageTranscodedSizeInBytes(level, 0, face, format));
        if (!file.transcodeImage(out, level, 0, face, format, 0, -1, -1)) return null;
        return Float32Array.from(new Uint16Array(out.buffer), halfValue);
      });
      return { size, faces };
    });
  } finally {
    file.close();
    file.delete();
  }
}

module.exports = { decodeUastcCube, halfValue };

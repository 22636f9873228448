'use strict';
// OpenEXR panoramas, decoded by three.js's EXRLoader (half and float
// channels; none, RLE, ZIPS, ZIP, PIZ, PXR24, B44, B44A, DWAA and DWAB
// compression).
const { BakeError } = require('./errors');

const EXR_MAGIC = 20000630;

function isExr(bytes) {
  return bytes.length >= 4 && bytes.readInt32LE(0) === EXR_MAGIC;
}

// The header's attribute list (name, type, size, value, ..., then an empty
// name) lies within the file. The loader scans for each name's closing zero
// without a bound, so a cut or damaged header would keep it looping.
function headerIsWhole(bytes) {
  const zeroAt = (from) => {
    const end = bytes.indexOf(0, from);
    return end >= 0 && end - from < 256 ? end : -1;
  };
  for (let at = 8; ; ) {
    const nameEnd = zeroAt(at);
    if (nameEnd < 0) return false;
    if (nameEnd === at) return true;
    const typeEnd = zeroAt(nameEnd + 1);
    if (typeEnd < 0 || typeEnd + 5 > bytes.length) return false;
    at = typeEnd + 5 + bytes.readUInt32LE(typeEnd + 1);
    if (at > bytes.length) return false;
  }
}

// Returns { width, height, data } with data a Float32Array of RGB texels, row 0 at the top.
async function readExr(bytes, name = 'input') {
  if (!isExr(bytes)) throw new BakeError(`${name}: not an OpenEXR file`);
  if (!headerIsWhole(bytes)) throw new BakeError(`${name}: unreadable OpenEXR file (truncated or damaged header)`);
  const [{ EXRLoader }, { FloatType, RGBAFormat }] = await Promise.all([
    import('three/examples/jsm/loaders/EXRLoader.js'),
    import('three'),
  ]);
  const loader = new EXRLoader();
  loader.setDataType(FloatType);
  let image;
  // The loader warns on the console about attributes it skips; a bake says
  // what went wrong in its own one line instead.
  const warn = console.warn;
  console.warn = () => {};
  try {
    image = loader.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
  } catch (error) {
    const reason = error instanceof RangeError ? 'truncated data' : error.message.replace(/^THREE\.EXRLoader: /, '');
    throw new BakeError(`${name}: unreadable OpenEXR file (${reason})`);
  } finally {
    console.warn = warn;
  }
  const { width, height } = image;
  const channels = image.format === RGBAFormat ? 4 : 1;
  if (!(width > 0 && height > 0) || image.data.length < width * height * channels)
    throw new BakeError(`${name}: unreadable OpenEXR file (no image data)`);
  // The loader returns rows bottom-up, as GL textures want them.
  const data = new Float32Array(width * height * 3);
  for (let y = 0; y < height; y++) {
    const from = (height - 1 - y) * width;
    for (let x = 0; x < width; x++) {
      for (let c = 0; c < 3; c++) data[(y * width + x) * 3 + c] = image.data[(from + x) * channels + (channels === 4 ? c : 0)];
    }
  }
  return { width, height, data };
}

module.exports = { readExr, isExr };

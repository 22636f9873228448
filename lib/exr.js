'use strict';
// OpenEXR panoramas, decoded by three.js's EXRLoader (half and float
// channels; none, RLE, ZIPS, ZIP, PIZ, PXR24, B44, B44A, DWAA and DWAB
// compression).
const { BakeError } = require('./errors');
const { checkTexels } = require('./limits');

const EXR_MAGIC = 20000630;

function isExr(bytes) {
  return bytes.length >= 4 && bytes.readInt32LE(0) === EXR_MAGIC;
}

// The header's attributes by name ({ type, at, size }), walked within the
// file; null when it is cut or damaged. (The loader scans for each name's
// closing zero without a bound, so such a header would keep it looping.)
function headerAttributes(bytes) {
  const zeroAt = (from) => {
    const end = bytes.indexOf(0, from);
    return end >= 0 && end - from < 256 ? end : -1;
  };
  const attributes = new Map();
  for (let at = 8; ; ) {
    const nameEnd = zeroAt(at);
    if (nameEnd < 0) return null;
    if (nameEnd === at) return { attributes, end: at + 1 };
    const typeEnd = zeroAt(nameEnd + 1);
    if (typeEnd < 0 || typeEnd + 5 > bytes.length) return null;
    const size = bytes.readUInt32LE(typeEnd + 1);
    const value = typeEnd + 5;
    if (value + size > bytes.length) return null;
    attributes.set(bytes.toString('latin1', at, nameEnd), {
      type: bytes.toString('latin1', nameEnd + 1, typeEnd),
      at: value,
      size,
    });
    at = value + size;
  }
}

// Scanlines per compressed block, by compression (none, RLE, ZIPS, ZIP, PIZ,
// PXR24, B44, B44A, DWAA, DWAB).
const LINES_PER_BLOCK = [1, 1, 1, 16, 32, 16, 32, 32, 32, 256];
const TILED = 0x200;
const DEEP = 0x800;
const MULTIPART = 0x1000;

// The image's size from its header, refused when the loader could not read
// it or when the file is too short for the blocks it claims: every block has
// an 8-byte entry in the offset table and an 8-byte block header at least.
function checkHeader(bytes, name, maxTexels) {
  const fail = (why) => new BakeError(`${name}: unreadable OpenEXR file (${why})`);
  const header = headerAttributes(bytes);
  if (!header) throw fail('truncated or damaged header');
  const flags = bytes.readUInt32LE(4);
  if (flags & DEEP) throw fail('deep data, which has no single value per texel, is not supported');
  if (flags & MULTIPART) throw fail('multi-part files are not supported');
  const { attributes } = header;
  const window = attributes.get('dataWindow');
  const compression = attributes.get('compression');
  if (window?.type !== 'box2i' || window.size !== 16 || !compression || compression.size !== 1)
    throw fail('no data window or compression in the header');
  if (flags & TILED && !attributes.has('tiles')) throw fail('tiled, but the header has no tile description');
  const [xMin, yMin, xMax, yMax] = [0, 4, 8, 12].map((k) => bytes.readInt32LE(window.at + k));
  const width = xMax - xMin + 1;
  const height = yMax - yMin + 1;
  if (!(width > 0 && height > 0)) throw fail(`empty data window ${width} x ${height}`);
  checkTexels(name, width, height, maxTexels);
  const linesPerBlock = LINES_PER_BLOCK[bytes[compression.at]];
  if (!(flags & TILED) && linesPerBlock) {
    const least = header.end + 16 * Math.ceil(height / linesPerBlock);
    if (bytes.length < least)
      throw fail(`truncated data: ${width} x ${height} needs at least ${least} bytes, the file has ${bytes.length}`);
  }
}

// Returns { width, height, data } with data a Float32Array of RGB texels, row 0 at the top.
async function readExr(bytes, name = 'input', { maxTexels = 2 ** 28 } = {}) {
  if (!isExr(bytes)) throw new BakeError(`${name}: not an OpenEXR file`);
  checkHeader(bytes, name, maxTexels);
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
      for (let c = 0; c < 3; c++)
        data[(y * width + x) * 3 + c] = image.data[(from + x) * channels + (channels === 4 ? c : 0)];
    }
  }
  return { width, height, data, repairs: [] };
}

module.exports = { readExr, isExr };

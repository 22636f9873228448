'use strict';
// OpenEXR panoramas, decoded by three.js's EXRLoader (half and float
// channels; none, RLE, ZIPS, ZIP, PIZ, PXR24, B44, B44A, DWAA and DWAB
// compression).
const { problem } = require('./errors');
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

// How many times its size a block of each compression can decompress to,
// at the most: 1 uncompressed; RLE's 2 bytes a run of 128; zlib's 1032
// (ZIPS, ZIP, PXR24); B44's 14 bytes a 4 x 4 block of 32, B44A's 3; PIZ and
// DWA, whose run-length stages can go far beyond, bounded generously.
const MOST_EXPANSION = [1, 64, 1100, 1100, 1 << 16, 1100, 32 / 14, 32 / 3, 1 << 16, 1 << 16];
const PIXEL_BYTES = [4, 2, 4]; // UINT, HALF, FLOAT

// Bytes a texel of every channel takes, from the header's channel list.
function texelBytes(bytes, channels) {
  let total = 0;
  for (let at = channels.at; at < channels.at + channels.size && bytes[at] !== 0; ) {
    const end = bytes.indexOf(0, at);
    if (end < 0 || end + 17 > channels.at + channels.size) return 0;
    total += PIXEL_BYTES[bytes.readInt32LE(end + 1)] ?? 0;
    at = end + 17;
  }
  return total;
}

// Every block of a scanline file checked before it is decoded: its offset
// and size inside the file, its y on a block's first line inside the data
// window, every block present exactly once, and no block claiming more
// than its compression can expand to. A file that fails is refused, naming
// the first bad block, before anything of the claimed size is made.
function checkBlocks(bytes, fail, { tableAt, yMin, yMax, width, linesPerBlock, compression, rowBytes }) {
  const blocks = Math.ceil((yMax - yMin + 1) / linesPerBlock);
  const dataStart = tableAt + 8 * blocks;
  const seen = new Uint8Array(blocks);
  for (let k = 0; k < blocks; k++) {
    const bad = (why) => fail(`block ${k} ${why}`);
    const offset = Number(bytes.readBigUInt64LE(tableAt + 8 * k));
    if (offset < dataStart || offset + 8 > bytes.length) throw bad(`starts at ${offset}, outside the file's data`);
    const y = bytes.readInt32LE(offset);
    const size = bytes.readInt32LE(offset + 4);
    if (y < yMin || y > yMax || (y - yMin) % linesPerBlock !== 0) throw bad(`is at line ${y}, not a block's first`);
    const index = (y - yMin) / linesPerBlock;
    if (seen[index]) throw bad(`repeats line ${y}`);
    seen[index] = 1;
    if (size <= 0 || offset + 8 + size > bytes.length) throw bad(`claims ${size} bytes, past the end of the file`);
    const lines = Math.min(linesPerBlock, yMax - y + 1);
    const unpacked = lines * width * rowBytes;
    if (compression === 0 ? size !== unpacked : unpacked > size * MOST_EXPANSION[compression])
      throw bad(`of ${size} bytes cannot hold the ${unpacked} bytes of its ${lines} lines`);
  }
}

// The image's size from its header, refused when the loader could not read
// it, when the file is too short for the blocks it claims, or when any
// block of a scanline file is out of place (checkBlocks).
function checkHeader(bytes, name, maxTexels) {
  const fail = (why) => problem('input')`${name}: unreadable OpenEXR file (${why})`;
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
    const channels = attributes.get('channels');
    const rowBytes = channels ? texelBytes(bytes, channels) : 0;
    if (!rowBytes) throw fail('no channels the loader reads');
    checkBlocks(bytes, fail, {
      tableAt: header.end,
      yMin,
      yMax,
      width,
      linesPerBlock,
      compression: bytes[compression.at],
      rowBytes,
    });
  }
  return { width, height };
}

// Returns { width, height, data } with data a Float32Array of RGB texels, row 0 at the top.
async function readExr(bytes, name = 'input', { maxTexels = 2 ** 28, onSize } = {}) {
  if (!isExr(bytes)) throw problem('input')`${name}: not an OpenEXR file`;
  const claimed = checkHeader(bytes, name, maxTexels);
  onSize?.(claimed.width, claimed.height);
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
    throw problem('input')`${name}: unreadable OpenEXR file (${reason})`;
  } finally {
    console.warn = warn;
  }
  const { width, height } = image;
  const channels = image.format === RGBAFormat ? 4 : 1;
  if (!(width > 0 && height > 0) || image.data.length < width * height * channels)
    throw problem('input')`${name}: unreadable OpenEXR file (no image data)`;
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

'use strict';
// Radiance .hdr (RGBE) images: the header read here, the scanlines decoded
// and encoded by the engine on its pool (csrc/bake/encodings/rgbe.h): read flat,
// old-style and new-style run-length encoded in any of the eight
// orientations the resolution line allows; written new-style RLE, top to
// bottom. Texels decode as engines load them, byte * 2^(exponent - 136)
// (black stays black), and encode with Radiance's shared exponent, so a
// normalised RGBE file reads and writes back to the same bytes.
const { run } = require('../engine');
const { problem, flag } = require('../errors');
const { checkTexels } = require('../input/limits');

function headerLines(bytes, name) {
  const lines = [];
  let start = 0;
  for (let i = 0; i < bytes.length && i < 65536; i++) {
    if (bytes[i] !== 0x0a) continue;
    const line = bytes.toString('latin1', start, i);
    start = i + 1;
    lines.push(line);
    // The resolution line follows the blank line that ends the header.
    if (lines.length > 1 && lines[lines.length - 2] === '') return { lines, dataStart: start };
  }
  throw problem('input')`${name}: truncated .hdr header`;
}

// How the scanlines lie over the image, as the engine's decoder takes it.
function orientation(resolution, name) {
  const m = /^([-+])([XY]) (\d+) ([-+])([XY]) (\d+)$/.exec(resolution.trim());
  if (!m || m[2] === m[5]) throw problem('input')`${name}: bad .hdr resolution line "${resolution}"`;
  const [n1, n2] = [Number(m[3]), Number(m[6])];
  if (n1 < 1 || n2 < 1) throw problem('input')`${name}: empty .hdr image (${resolution})`;
  const ySigned = m[2] === 'Y' ? m[1] : m[4];
  const xSigned = m[2] === 'X' ? m[1] : m[4];
  const width = m[2] === 'Y' ? n2 : n1;
  const height = m[2] === 'Y' ? n1 : n2;
  // -Y runs down from the top, +Y up from the bottom; +X left to right.
  return {
    width,
    height,
    scanlines: n1,
    alongRows: m[2] === 'Y',
    rowsDown: ySigned === '-',
    columnsRight: xSigned === '+',
  };
}

// The EXPOSURE the header gives (the product of its lines). One that is not
// a positive number would make every texel black or infinite: refused, or
// with `repair` left out (1) and said in `repairs`.
function exposureOf(lines, name, repair, repairs) {
  let exposure = 1;
  for (const line of lines) {
    const scaled = /^EXPOSURE=\s*(\S*)/.exec(line);
    if (!scaled) continue;
    const value = Number(scaled[1]);
    if (value > 0 && Number.isFinite(value)) {
      exposure *= value;
    } else if (repair) {
      repairs.push(`EXPOSURE=${scaled[1]} left out: it is not a positive number`);
    } else {
      throw problem('input')`${name}: EXPOSURE=${scaled[1]} is not a positive number (${flag('repair')} leaves it out)`;
    }
  }
  return exposure;
}

// Resolves to { width, height, data, repairs } with data a Float32Array of
// RGB texels, row 0 at the top, decoded by the engine off the JavaScript
// thread. The size the header claims is checked against `maxTexels` and
// against the file's length before anything of that size is made.
async function readHdr(bytes, name = 'input', { maxTexels = 2 ** 28, repair = false, onSize, signal } = {}) {
  if (bytes.length < 2 || bytes[0] !== 0x23 || bytes[1] !== 0x3f)
    throw problem('input')`${name}: not a Radiance .hdr file`;
  const { lines, dataStart } = headerLines(bytes, name);
  for (const line of lines.slice(0, -2)) {
    const format = /^FORMAT=(.*)$/.exec(line);
    if (format && format[1].trim() !== '32-bit_rle_rgbe')
      throw problem('input')`${name}: unsupported .hdr format ${format[1].trim()} (only 32-bit_rle_rgbe)`;
  }
  const repairs = [];
  const exposure = exposureOf(lines.slice(0, -2), name, repair, repairs);
  const layout = orientation(lines[lines.length - 1], name);
  checkTexels(name, layout.width, layout.height, maxTexels);
  onSize?.(layout.width, layout.height);
  // Every scanline takes at least four bytes, however it is encoded.
  const least = 4 * layout.scanlines;
  if (bytes.length - dataStart < least)
    throw problem(
      'input',
    )`${name}: truncated .hdr data (${layout.width} x ${layout.height} needs at least ${least} bytes of scanlines, the file has ${bytes.length - dataStart})`;
  const scanlines = bytes.subarray(dataStart);
  const decode = (by) => decodeScanlines(scanlines, layout, by, name, signal);
  const { lost, unread, ...decoded } = await decode(exposure);
  let { data } = decoded;
  // Bytes the scanlines leave: a header claiming fewer rows, or a narrower
  // row, than the file holds, or something appended.
  if (unread > 0)
    repairs.push(
      `${unread} bytes after the last of the ${layout.scanlines} scanlines the header claims were not read (the file may hold more rows, or wider ones, than its header says)`,
    );
  if (lost > 0) {
    // Texels the EXPOSURE divides into zero or out of the float range.
    const what = `EXPOSURE ${exposure} (the product of the header's EXPOSURE lines) turns ${lost} values to zero or infinity`;
    if (!repair) throw problem('input')`${name}: ${what} (${flag('repair')} leaves it out)`;
    repairs.push(`${what}: left out`);
    ({ data } = await decode(1));
  }
  return { width: layout.width, height: layout.height, data, repairs };
}

// Every scanline decoded, each value divided by `exposure`; resolves to
// { data, lost, unread }: the texels (the engine's own memory, handed
// over), how many non-zero values that division turned to zero or
// infinity, and the bytes after the last scanline.
async function decodeScanlines(scanlines, layout, exposure, name, signal) {
  const { width, height, alongRows, rowsDown, columnsRight } = layout;
  const flags = [alongRows, rowsDown, columnsRight].map(Number);
  try {
    return await run('decodeRgbe', [scanlines, width, height, ...flags, exposure], { signal });
  } catch (error) {
    // Only the decoder's refusal is the file's; any other failure is its own.
    if (!error.refused) throw error;
    throw problem('input')`${name}: ${error.message}`;
  }
}

// A .hdr file of width x height texels around its encoded scanlines, as
// the chunks to write one after another.
const hdrFile = (width, height, scanlines) => [
  Buffer.from(`#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ${height} +X ${width}\n`, 'latin1'),
  scanlines,
];

// Encodes width x height RGB floats (row 0 at the top) as a .hdr file, the
// scanlines by the engine, new-style RLE.
async function encodeHdr(width, height, data) {
  return Buffer.concat(hdrFile(width, height, await run('encodeRgbe', [data, width, height])));
}

module.exports = { readHdr, encodeHdr, hdrFile };

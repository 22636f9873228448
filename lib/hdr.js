'use strict';
// Radiance .hdr (RGBE) images: read flat, old-style and new-style run-length
// encoded scanlines in any of the eight orientations the resolution line
// allows; write new-style RLE, top to bottom. Texels decode as engines load
// them, byte * 2^(exponent - 136) (black stays black), and encode with
// Radiance's shared exponent, so a normalised RGBE file reads and writes back
// to the same bytes.
const { setImmediate: nextTurn } = require('node:timers/promises');
const { BakeError } = require('./errors');
const { checkTexels } = require('./limits');

const MIN_RLE_WIDTH = 8;
const MAX_RLE_WIDTH = 0x7fff;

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
  throw new BakeError(`${name}: truncated .hdr header`);
}

// Where scanline s, position p lands in a row-major, top-down image.
function orientation(resolution, name) {
  const m = /^([-+])([XY]) (\d+) ([-+])([XY]) (\d+)$/.exec(resolution.trim());
  if (!m || m[2] === m[5]) throw new BakeError(`${name}: bad .hdr resolution line "${resolution}"`);
  const [n1, n2] = [Number(m[3]), Number(m[6])];
  if (n1 < 1 || n2 < 1) throw new BakeError(`${name}: empty .hdr image (${resolution})`);
  const ySigned = m[2] === 'Y' ? m[1] : m[4];
  const xSigned = m[2] === 'X' ? m[1] : m[4];
  const width = m[2] === 'Y' ? n2 : n1;
  const height = m[2] === 'Y' ? n1 : n2;
  // -Y runs down from the top, +Y up from the bottom; +X left to right.
  const row = (k) => (ySigned === '-' ? k : height - 1 - k);
  const column = (k) => (xSigned === '+' ? k : width - 1 - k);
  const place = m[2] === 'Y' ? (s, p) => row(s) * width + column(p) : (s, p) => row(p) * width + column(s);
  return { width, height, scanlines: n1, scanlineLength: n2, place };
}

// Reads one scanline of `length` RGBE pixels at `at` into `out`; returns the next offset.
function readScanline(bytes, at, length, out, name, line) {
  const need = (n) => {
    if (at + n > bytes.length) throw new BakeError(`${name}: truncated .hdr data (scanline ${line + 1})`);
  };
  need(4);
  const newRle =
    length >= MIN_RLE_WIDTH &&
    length <= MAX_RLE_WIDTH &&
    bytes[at] === 2 &&
    bytes[at + 1] === 2 &&
    (bytes[at + 2] & 0x80) === 0;
  if (newRle) {
    if (((bytes[at + 2] << 8) | bytes[at + 3]) !== length)
      throw new BakeError(`${name}: corrupt .hdr data (scanline ${line + 1} has the wrong length)`);
    at += 4;
    for (let c = 0; c < 4; c++) {
      for (let p = 0; p < length; ) {
        need(1);
        let count = bytes[at++];
        const run = count > 128;
        if (run) count -= 128;
        if (count === 0 || p + count > length)
          throw new BakeError(`${name}: corrupt .hdr data (run overflows scanline ${line + 1})`);
        need(run ? 1 : count);
        for (let k = 0; k < count; k++) out[(p + k) * 4 + c] = run ? bytes[at] : bytes[at + k];
        at += run ? 1 : count;
        p += count;
      }
    }
    return at;
  }
  // Flat pixels, where (1, 1, 1, n) repeats the previous pixel (old-style RLE).
  let shift = 0;
  for (let p = 0; p < length; ) {
    need(4);
    if (bytes[at] === 1 && bytes[at + 1] === 1 && bytes[at + 2] === 1) {
      const count = bytes[at + 3] << shift;
      if (p === 0 || p + count > length)
        throw new BakeError(`${name}: corrupt .hdr data (run overflows scanline ${line + 1})`);
      for (let k = 0; k < count; k++) out.copyWithin((p + k) * 4, (p - 1) * 4, p * 4);
      p += count;
      shift += 8;
    } else {
      out.set(bytes.subarray(at, at + 4), p * 4);
      p += 1;
      shift = 0;
    }
    at += 4;
  }
  return at;
}

// 2^(exponent - 136) for every exponent byte, 0 for 0: byte * this is the texel.
const RGBE_SCALE = Float64Array.from({ length: 256 }, (_, e) => (e === 0 ? 0 : 2 ** (e - 136)));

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
      throw new BakeError(`${name}: EXPOSURE=${scaled[1]} is not a positive number (--repair leaves it out)`);
    }
  }
  return exposure;
}

// Returns { width, height, data, repairs } with data a Float32Array of RGB
// texels, row 0 at the top. The size the header claims is checked against
// `maxTexels` and against the file's length before anything of that size is made.
function readHdr(bytes, name = 'input', { maxTexels = 2 ** 28, repair = false, onSize } = {}) {
  if (bytes.length < 2 || bytes[0] !== 0x23 || bytes[1] !== 0x3f)
    throw new BakeError(`${name}: not a Radiance .hdr file`);
  const { lines, dataStart } = headerLines(bytes, name);
  for (const line of lines.slice(0, -2)) {
    const format = /^FORMAT=(.*)$/.exec(line);
    if (format && format[1].trim() !== '32-bit_rle_rgbe')
      throw new BakeError(`${name}: unsupported .hdr format ${format[1].trim()} (only 32-bit_rle_rgbe)`);
  }
  const repairs = [];
  const exposure = exposureOf(lines.slice(0, -2), name, repair, repairs);
  const layout = orientation(lines[lines.length - 1], name);
  checkTexels(name, layout.width, layout.height, maxTexels);
  onSize?.(layout.width, layout.height);
  // Every scanline takes at least four bytes, however it is encoded.
  const least = 4 * layout.scanlines;
  if (bytes.length - dataStart < least)
    throw new BakeError(
      `${name}: truncated .hdr data (${layout.width} x ${layout.height} needs at least ${least} bytes of scanlines, the file has ${bytes.length - dataStart})`,
    );
  const data = new Float32Array(layout.width * layout.height * 3);
  let lost = decodeScanlines(bytes, dataStart, layout, data, name, exposure);
  if (lost > 0) {
    // Texels the EXPOSURE divides into zero or out of the float range.
    const what = `EXPOSURE ${exposure} (the product of the header's EXPOSURE lines) turns ${lost} values to zero or infinity`;
    if (!repair) throw new BakeError(`${name}: ${what} (--repair leaves it out)`);
    repairs.push(`${what}: left out`);
    lost = decodeScanlines(bytes, dataStart, layout, data, name, 1);
  }
  return { width: layout.width, height: layout.height, data, repairs };
}

// Every scanline into `data`, each value divided by `exposure`; returns how
// many non-zero values that division turned to zero or infinity.
function decodeScanlines(bytes, dataStart, layout, data, name, exposure) {
  const scanline = new Uint8Array(layout.scanlineLength * 4);
  let lost = 0;
  let at = dataStart;
  for (let s = 0; s < layout.scanlines; s++) {
    at = readScanline(bytes, at, layout.scanlineLength, scanline, name, s);
    for (let p = 0; p < layout.scanlineLength; p++) {
      const texel = layout.place(s, p) * 3;
      const e = scanline[p * 4 + 3];
      const scale = RGBE_SCALE[e];
      for (let c = 0; c < 3; c++) {
        const raw = scanline[p * 4 + c] * scale;
        const value = Math.fround(raw / exposure);
        if (raw > 0 && !(value > 0 && value < Number.POSITIVE_INFINITY)) lost++;
        data[texel + c] = value;
      }
    }
  }
  return lost;
}

// Radiance's float-to-RGBE: the largest channel sets a shared exponent.
const clampChannel = (v) => (v > 0 ? Math.min(v, 1.7e38) : 0);

function floatToRgbe(red, green, blue, out, at) {
  const r = clampChannel(red);
  const g = clampChannel(green);
  const b = clampChannel(blue);
  const largest = Math.max(r, g, b);
  if (!(largest > 1e-32)) {
    out.fill(0, at, at + 4);
    return;
  }
  let exponent = Math.ceil(Math.log2(largest));
  let mantissa = largest * 2 ** -exponent;
  while (mantissa >= 1) {
    mantissa /= 2;
    exponent++;
  }
  while (mantissa < 0.5) {
    mantissa *= 2;
    exponent--;
  }
  const scale = (mantissa * 256) / largest;
  out[at] = Math.floor(r * scale);
  out[at + 1] = Math.floor(g * scale);
  out[at + 2] = Math.floor(b * scale);
  out[at + 3] = exponent + 128;
}

// New-style RLE of one component into `out` from `at`: runs of four or more
// equal bytes, literals between. Returns the offset after it.
function encodeComponent(values, out, at) {
  const n = values.length;
  for (let p = 0; p < n; ) {
    let run = 1;
    while (p + run < n && run < 127 && values[p + run] === values[p]) run++;
    if (run >= 4) {
      out[at++] = 128 + run;
      out[at++] = values[p];
      p += run;
      continue;
    }
    let end = p;
    while (end < n && end - p < 128) {
      let ahead = 1;
      while (end + ahead < n && ahead < 4 && values[end + ahead] === values[end]) ahead++;
      if (ahead >= 4) break;
      end++;
    }
    out[at++] = end - p;
    for (let k = p; k < end; k++) out[at++] = values[k];
    p = end;
  }
  return at;
}

// The scanlines of width x height RGB floats (row 0 at the top) as a .hdr
// file, a run of rows at a time: yields each time `rows` more are encoded,
// and returns the file.
function* hdrEncoder(width, height, data, rows = height) {
  const header = Buffer.from(`#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ${height} +X ${width}\n`, 'latin1');
  const rgbe = new Uint8Array(width * 4);
  const component = new Uint8Array(width);
  const rle = width >= MIN_RLE_WIDTH && width <= MAX_RLE_WIDTH;
  // A literal of up to 128 bytes costs one byte more: the worst case per scanline.
  const scanlineBound = rle ? 4 + 4 * (width + Math.ceil(width / 128)) : 4 * width;
  const out = Buffer.allocUnsafe(header.length + height * scanlineBound);
  let at = header.copy(out, 0);
  for (let y = 0; y < height; y++) {
    if (y > 0 && y % rows === 0) yield;
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      floatToRgbe(data[i], data[i + 1], data[i + 2], rgbe, x * 4);
    }
    if (!rle) {
      out.set(rgbe, at);
      at += rgbe.length;
      continue;
    }
    out[at++] = 2;
    out[at++] = 2;
    out[at++] = width >> 8;
    out[at++] = width & 0xff;
    for (let c = 0; c < 4; c++) {
      for (let x = 0; x < width; x++) component[x] = rgbe[x * 4 + c];
      at = encodeComponent(component, out, at);
    }
  }
  return Buffer.from(out.subarray(0, at));
}

// Encodes width x height RGB floats (row 0 at the top) as a .hdr file.
function writeHdr(width, height, data) {
  const encoder = hdrEncoder(width, height, data);
  return encoder.next().value;
}

// The same, giving the event loop a turn every 64 rows.
async function encodeHdr(width, height, data) {
  const encoder = hdrEncoder(width, height, data, 64);
  for (;;) {
    const { done, value } = encoder.next();
    if (done) return value;
    await nextTurn();
  }
}

module.exports = { readHdr, writeHdr, encodeHdr, floatToRgbe };

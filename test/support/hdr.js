'use strict';
// A .hdr writer of the tests' own, in plain JavaScript after Radiance's
// float-to-RGBE and new-style RLE: fixtures are made with it, and the
// engine's encoder is checked against it byte for byte.
const MIN_RLE_WIDTH = 8;
const MAX_RLE_WIDTH = 0x7fff;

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

// The scanlines of width x height RGB floats (row 0 at the top) as a .hdr file.
function writeHdr(width, height, data) {
  const header = Buffer.from(`#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ${height} +X ${width}\n`, 'latin1');
  const rgbe = new Uint8Array(width * 4);
  const component = new Uint8Array(width);
  const rle = width >= MIN_RLE_WIDTH && width <= MAX_RLE_WIDTH;
  // A literal of up to 128 bytes costs one byte more: the worst case per scanline.
  const scanlineBound = rle ? 4 + 4 * (width + Math.ceil(width / 128)) : 4 * width;
  const out = Buffer.allocUnsafe(header.length + height * scanlineBound);
  let at = header.copy(out, 0);
  for (let y = 0; y < height; y++) {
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

module.exports = { writeHdr, floatToRgbe };

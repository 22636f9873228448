'use strict';
// preview.png: a tone-mapped contact sheet of lat-long maps, one labelled
// tile each, three tiles a row, for a person who wants to look rather than read.
const { setImmediate: nextTurn } = require('node:timers/promises');
const { drawText, GLYPH_HEIGHT, GLYPH_WIDTH } = require('./font');
const { encodePng } = require('./png');

const TILE_WIDTH = 256;
const TILE_HEIGHT = 128;
const GAP = 4;
const COLUMNS = 3;
const BACKGROUND = 32;

// Reinhard, then the sRGB curve, to 8 bits. The curve rises, so a value's
// byte is the count of the 255 values at which the byte steps up, found by
// a binary search instead of a power per channel.
const STEPS = Float64Array.from({ length: 255 }, (_, k) => {
  const s = (k + 0.5) / 255;
  const x = s <= 12.92 * 0.0031308 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  return x / (1 - x);
});
function toneMap(v) {
  let low = 0;
  let high = STEPS.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (v >= STEPS[middle]) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The mean of the texels under each tile pixel when the map is larger.
function shrunk({ width, height, data }, out) {
  for (let ty = 0; ty < TILE_HEIGHT; ty++) {
    const y0 = Math.floor((ty * height) / TILE_HEIGHT);
    const y1 = Math.max(y0 + 1, Math.floor(((ty + 1) * height) / TILE_HEIGHT));
    for (let tx = 0; tx < TILE_WIDTH; tx++) {
      const x0 = Math.floor((tx * width) / TILE_WIDTH);
      const x1 = Math.max(x0 + 1, Math.floor(((tx + 1) * width) / TILE_WIDTH));
      let r = 0;
      let g = 0;
      let b = 0;
      for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
          const i = (y * width + x) * 3;
          r += data[i];
          g += data[i + 1];
          b += data[i + 2];
        }
      }
      const n = (y1 - y0) * (x1 - x0);
      const o = (ty * TILE_WIDTH + tx) * 3;
      out[o] = r / n;
      out[o + 1] = g / n;
      out[o + 2] = b / n;
    }
  }
}

// Bilinear between texel centres when the map is smaller: smooth, not
// blocky; wrapping in azimuth, clamped at the poles.
function enlarged({ width, height, data }, out) {
  for (let ty = 0; ty < TILE_HEIGHT; ty++) {
    const y = Math.min(height - 1, Math.max(0, ((ty + 0.5) * height) / TILE_HEIGHT - 0.5));
    const y0 = Math.floor(y);
    const y1 = Math.min(height - 1, y0 + 1);
    const fy = y - y0;
    for (let tx = 0; tx < TILE_WIDTH; tx++) {
      const x = ((tx + 0.5) * width) / TILE_WIDTH - 0.5;
      const x0 = Math.floor(x);
      const fx = x - x0;
      const [xa, xb] = [(x0 + width) % width, (x0 + 1) % width];
      for (let c = 0; c < 3; c++) {
        const top = data[(y0 * width + xa) * 3 + c] * (1 - fx) + data[(y0 * width + xb) * 3 + c] * fx;
        const bottom = data[(y1 * width + xa) * 3 + c] * (1 - fx) + data[(y1 * width + xb) * 3 + c] * fx;
        out[(ty * TILE_WIDTH + tx) * 3 + c] = top * (1 - fy) + bottom * fy;
      }
    }
  }
}

function tile(map) {
  const out = new Float32Array(TILE_WIDTH * TILE_HEIGHT * 3);
  if (map.width >= TILE_WIDTH) shrunk(map, out);
  else enlarged(map, out);
  return out;
}

// The label in white on a dark band at the tile's top-left corner.
function label(pixels, width, left, top, text) {
  const bandWidth = text.length * GLYPH_WIDTH + 3;
  for (let y = 0; y < GLYPH_HEIGHT + 4; y++)
    for (let x = 0; x < bandWidth; x++)
      pixels.fill(0, ((top + y) * width + left + x) * 3, ((top + y) * width + left + x) * 3 + 3);
  drawText(text, (x, y) =>
    pixels.fill(255, ((top + 2 + y) * width + left + 2 + x) * 3, ((top + 2 + y) * width + left + 2 + x) * 3 + 3),
  );
}

// `tiles`: [{ label, map: { width, height, data } }] in reading order. The
// event loop gets a turn after each tile.
async function previewPng(tiles) {
  const rows = Math.ceil(tiles.length / COLUMNS);
  const width = COLUMNS * TILE_WIDTH + (COLUMNS + 1) * GAP;
  const height = rows * TILE_HEIGHT + (rows + 1) * GAP;
  const pixels = new Uint8Array(width * height * 3).fill(BACKGROUND);
  for (const [k, { label: text, map }] of tiles.entries()) {
    await nextTurn();
    const left = GAP + (k % COLUMNS) * (TILE_WIDTH + GAP);
    const top = GAP + Math.floor(k / COLUMNS) * (TILE_HEIGHT + GAP);
    const texels = tile(map);
    for (let y = 0; y < TILE_HEIGHT; y++) {
      for (let x = 0; x < TILE_WIDTH; x++) {
        for (let c = 0; c < 3; c++)
          pixels[((top + y) * width + left + x) * 3 + c] = toneMap(texels[(y * TILE_WIDTH + x) * 3 + c]);
      }
    }
    label(pixels, width, left, top, text);
  }
  return encodePng(width, height, pixels);
}

module.exports = { previewPng };

'use strict';
// preview.png: a tone-mapped contact sheet of lat-long maps, one tile each,
// three tiles a row, for a person who wants to look rather than read.

const { setImmediate: nextTurn } = require('node:timers/promises');
const { encodePng } = require('./png');

const TILE_WIDTH = 256;
const TILE_HEIGHT = 128;
const GAP = 4;
const COLUMNS = 3;

// Reinhard, then the sRGB curve, to 8 bits.
function toneMap(v) {
  const x = v > 0 ? v / (1 + v) : 0;
  const s = x <= 0.0031308 ? 12.92 * x : 1.055 * x ** (1 / 2.4) - 0.055;
  return Math.round(Math.min(1, s) * 255);
}

// The map resampled to the tile: the mean of the texels under each tile
// pixel, or the nearest texel when the map is smaller than the tile.
function tile({ width, height, data }) {
  const out = new Float32Array(TILE_WIDTH * TILE_HEIGHT * 3);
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
  return out;
}

// `maps`: [{ width, height, data }] in reading order. The event loop gets a
// turn after each tile.
async function previewPng(maps) {
  const rows = Math.ceil(maps.length / COLUMNS);
  const width = COLUMNS * TILE_WIDTH + (COLUMNS + 1) * GAP;
  const height = rows * TILE_HEIGHT + (rows + 1) * GAP;
  const pixels = new Uint8Array(width * height * 3).fill(32);
  for (const [k, map] of maps.entries()) {
    await nextTurn();
    const left = GAP + (k % COLUMNS) * (TILE_WIDTH + GAP);
    const top = GAP + Math.floor(k / COLUMNS) * (TILE_HEIGHT + GAP);
    const texels = tile(map);
    for (let y = 0; y < TILE_HEIGHT; y++) {
      for (let x = 0; x < TILE_WIDTH; x++) {
        for (let c = 0; c < 3; c++) pixels[((top + y) * width + left + x) * 3 + c] = toneMap(texels[(y * TILE_WIDTH + x) * 3 + c]);
      }
    }
  }
  return encodePng(width, height, pixels);
}

module.exports = { previewPng };

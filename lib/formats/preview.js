'use strict';
// preview.png: a tone-mapped contact sheet of lat-long maps, one labelled
// tile each, three tiles a row, for a person who wants to look rather than read.
const { drawText, GLYPH_HEIGHT, GLYPH_WIDTH } = require('./font');
const { encodePng } = require('./png');

const TILE_WIDTH = 256;
const TILE_HEIGHT = 128;
const GAP = 4;
const COLUMNS = 3;
const BACKGROUND = 32;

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

// `tiles`: [{ label, pixels }] in reading order, each tile's pixels
// TILE_WIDTH x TILE_HEIGHT 8-bit RGB as the bake's job makes them.
function previewPng(tiles) {
  const rows = Math.ceil(tiles.length / COLUMNS);
  const width = COLUMNS * TILE_WIDTH + (COLUMNS + 1) * GAP;
  const height = rows * TILE_HEIGHT + (rows + 1) * GAP;
  const pixels = new Uint8Array(width * height * 3).fill(BACKGROUND);
  for (const [k, { label: text, pixels: tile }] of tiles.entries()) {
    const left = GAP + (k % COLUMNS) * (TILE_WIDTH + GAP);
    const top = GAP + Math.floor(k / COLUMNS) * (TILE_HEIGHT + GAP);
    for (let y = 0; y < TILE_HEIGHT; y++)
      pixels.set(tile.subarray(y * TILE_WIDTH * 3, (y + 1) * TILE_WIDTH * 3), ((top + y) * width + left) * 3);
    label(pixels, width, left, top, text);
  }
  return encodePng(width, height, pixels);
}

module.exports = { previewPng };

'use strict';
// The bake's input: a Radiance .hdr or OpenEXR panorama file, a map the
// caller holds, or, with nothing, the built-in test environment.
const fs = require('node:fs');
const { run } = require('./engine');
const { BakeError } = require('./errors');
const { readHdr } = require('./hdr');
const { readExr, isExr } = require('./exr');

const DEFAULT_WIDTH = 512;
const DEFAULT_HEIGHT = 256;
const TEST_ENVIRONMENT = 'built-in test environment (test1)';

// Reads a .hdr or .exr panorama: { width, height, data }, row 0 at the top.
async function readPanorama(file) {
  let bytes;
  try {
    bytes = await fs.promises.readFile(file);
  } catch (error) {
    throw new BakeError(`${file}: ${error.code === 'ENOENT' ? 'no such file' : `cannot read (${error.code})`}`);
  }
  const image = isExr(bytes) ? await readExr(bytes, file) : bytes[0] === 0x23 ? readHdr(bytes, file) : null;
  if (!image) throw new BakeError(`${file}: neither a Radiance .hdr nor an OpenEXR file`);
  return image;
}

async function testEnvironment(signal) {
  const data = new Float32Array(DEFAULT_WIDTH * DEFAULT_HEIGHT * 3);
  await run('test1', [data, DEFAULT_WIDTH, DEFAULT_HEIGHT], { signal });
  return { source: TEST_ENVIRONMENT, width: DEFAULT_WIDTH, height: DEFAULT_HEIGHT, data };
}

// A caller's { width, height, data }: its own elements, from the view's offset.
function givenMap(input, source) {
  const { width, height, data } = input;
  if (!(Number.isInteger(width) && Number.isInteger(height) && width > 0 && height > 0))
    throw new BakeError(`${source}: width and height must be whole numbers above 0, got ${width} x ${height}`);
  if (!(data instanceof Float32Array) || data.length < width * height * 3)
    throw new BakeError(`${source}: data must be a Float32Array of at least ${width * height * 3} floats (${width} x ${height} RGB)`);
  return { source, width, height, data: data.subarray(0, width * height * 3) };
}

// Returns { source, width, height, data } for what bake() was given.
async function loadInput(input, { source, signal } = {}) {
  if (input === undefined) return testEnvironment(signal);
  if (typeof input === 'string') return { source: input, ...(await readPanorama(input)) };
  if (input !== null && typeof input === 'object') return givenMap(input, source ?? 'map');
  throw new BakeError(`input: expected a file path, { width, height, data } or nothing, got ${input}`);
}

function checkLatLong({ width, height, source }) {
  if (width !== 2 * height)
    throw new BakeError(`${source}: a lat-long map must be twice as wide as it is high; got ${width} x ${height}`);
}

module.exports = { loadInput, readPanorama, checkLatLong };

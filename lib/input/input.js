'use strict';
// The bake's input: a Radiance .hdr or OpenEXR panorama file, a map the
// caller holds, or, with nothing, the built-in test environment.
const { run } = require('../engine');
const { engine } = require('../native');
const { problem } = require('../errors');
const { decodeOffThread, nonFinite } = require('./decode');

const DEFAULT_WIDTH = 512;
const DEFAULT_HEIGHT = 256;
const TEST_ENVIRONMENT = 'built-in test environment (test1)';

// Reads a .hdr or .exr panorama: { width, height, data }, row 0 at the top.
async function readPanorama(file, options) {
  const { width, height, data } = await decodeOffThread(file, options);
  return { width, height, data };
}

async function testEnvironment(signal) {
  const data = new Float32Array(DEFAULT_WIDTH * DEFAULT_HEIGHT * 3);
  await run('test1', [data, DEFAULT_WIDTH, DEFAULT_HEIGHT], { signal });
  return { source: TEST_ENVIRONMENT, width: DEFAULT_WIDTH, height: DEFAULT_HEIGHT, data, repairs: [] };
}

// A caller's { width, height, data }: its own elements, from the view's
// offset, copied into the engine's own memory at once (over its pool, which
// counts the NaNs and infinities on the way), so that nothing the caller
// does with its array during the bake (resizing, transferring or detaching
// its buffer, writing into it) reaches the bake.
function givenMap(input, source, repair) {
  const { width, height, data } = input;
  if (!(Number.isInteger(width) && Number.isInteger(height) && width > 0 && height > 0))
    throw problem('input')`${source}: width and height must be whole numbers above 0, got ${width} x ${height}`;
  if (!(data instanceof Float32Array) || data.length < width * height * 3)
    throw problem(
      'input',
    )`${source}: data must be a Float32Array of at least ${width * height * 3} floats (${width} x ${height} RGB)`;
  const copied = engine().copy(data.subarray(0, width * height * 3), repair);
  const repairs = [];
  nonFinite(source, { count: copied.nonFinite, first: copied.firstNonFinite, width, repair, repairs });
  return { source, width, height, data: copied.data, repairs };
}

// Returns { source, width, height, data, repairs } for what bake() was given.
async function loadInput(input, { source, signal, maxTexels, repair = false } = {}) {
  if (input === undefined) return testEnvironment(signal);
  if (typeof input === 'string')
    return { source: input, ...(await decodeOffThread(input, { maxTexels, repair, signal })) };
  if (input !== null && typeof input === 'object') return givenMap(input, source ?? 'map', repair);
  throw problem('input')`input: expected a file path, { width, height, data } or nothing, got ${input}`;
}

module.exports = { loadInput, readPanorama };

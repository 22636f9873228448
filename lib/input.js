'use strict';
// The bake's input: a Radiance .hdr or OpenEXR panorama file, a map the
// caller holds, or, with nothing, the built-in test environment.
const fs = require('node:fs');
const { run } = require('./engine');
const { BakeError } = require('./errors');
const { readHdr } = require('./hdr');
const { readExr, isExr } = require('./exr');
const { DEFAULTS } = require('./options');

const DEFAULT_WIDTH = 512;
const DEFAULT_HEIGHT = 256;
const TEST_ENVIRONMENT = 'built-in test environment (test1)';

// The file's bytes, when it is a regular file no larger than a panorama of
// `maxTexels` could be; a FIFO or a device is refused at once, not waited on.
async function regularFileBytes(file, maxTexels) {
  let handle;
  try {
    handle = await fs.promises.open(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  } catch (error) {
    throw new BakeError(`${file}: ${error.code === 'ENOENT' ? 'no such file' : `cannot read (${error.code})`}`);
  }
  try {
    const stat = await handle.stat();
    if (!stat.isFile()) throw new BakeError(`${file}: not a regular file`);
    // Uncompressed RGBA floats with room for a header: no panorama is larger.
    if (stat.size > 16 * maxTexels + (1 << 20))
      throw new BakeError(
        `${file}: ${stat.size} bytes is larger than any panorama of --max-texels ${maxTexels} texels (at most ${16 * maxTexels + (1 << 20)} bytes)`,
      );
    return await handle.readFile();
  } finally {
    await handle.close();
  }
}

// Every non-finite texel of `map`: refused with their count and the first
// one's position, or with `repair` set to 0 and said in `repairs`.
function checkFinite(map, name, repair, repairs) {
  const { width, data } = map;
  let count = 0;
  let first = -1;
  for (let i = 0; i < data.length; i++) {
    if (Number.isFinite(data[i])) continue;
    if (first < 0) first = i;
    count++;
    if (repair) data[i] = 0;
  }
  if (count === 0) return;
  const texel = Math.floor(first / 3);
  const where = `the first at x ${texel % width}, y ${Math.floor(texel / width)}`;
  if (!repair) throw new BakeError(`${name}: ${count} values are NaN or infinite, ${where} (--repair sets them to 0)`);
  repairs.push(`${count} values that were NaN or infinite set to 0, ${where}`);
}

async function decodePanorama(file, { maxTexels = DEFAULTS.maxTexels, repair = false } = {}) {
  const bytes = await regularFileBytes(file, maxTexels);
  const limits = { maxTexels, repair };
  const image = isExr(bytes)
    ? await readExr(bytes, file, limits)
    : bytes[0] === 0x23
      ? readHdr(bytes, file, limits)
      : null;
  if (!image) throw new BakeError(`${file}: neither a Radiance .hdr nor an OpenEXR file`);
  checkFinite(image, file, repair, image.repairs);
  return image;
}

// Reads a .hdr or .exr panorama: { width, height, data }, row 0 at the top.
async function readPanorama(file, options) {
  const { width, height, data } = await decodePanorama(file, options);
  return { width, height, data };
}

async function testEnvironment(signal) {
  const data = new Float32Array(DEFAULT_WIDTH * DEFAULT_HEIGHT * 3);
  await run('test1', [data, DEFAULT_WIDTH, DEFAULT_HEIGHT], { signal });
  return { source: TEST_ENVIRONMENT, width: DEFAULT_WIDTH, height: DEFAULT_HEIGHT, data, repairs: [] };
}

// A caller's { width, height, data }: its own elements, from the view's
// offset (copied when non-finite values are to be repaired).
function givenMap(input, source, repair) {
  const { width, height, data } = input;
  if (!(Number.isInteger(width) && Number.isInteger(height) && width > 0 && height > 0))
    throw new BakeError(`${source}: width and height must be whole numbers above 0, got ${width} x ${height}`);
  if (!(data instanceof Float32Array) || data.length < width * height * 3)
    throw new BakeError(
      `${source}: data must be a Float32Array of at least ${width * height * 3} floats (${width} x ${height} RGB)`,
    );
  const map = { source, width, height, data: data.subarray(0, width * height * 3), repairs: [] };
  if (repair && map.data.some((v) => !Number.isFinite(v))) map.data = map.data.slice();
  checkFinite(map, source, repair, map.repairs);
  return map;
}

// Returns { source, width, height, data, repairs } for what bake() was given.
async function loadInput(input, { source, signal, maxTexels, repair } = {}) {
  if (input === undefined) return testEnvironment(signal);
  if (typeof input === 'string') return { source: input, ...(await decodePanorama(input, { maxTexels, repair })) };
  if (input !== null && typeof input === 'object') return givenMap(input, source ?? 'map', repair);
  throw new BakeError(`input: expected a file path, { width, height, data } or nothing, got ${String(input)}`);
}

module.exports = { loadInput, readPanorama };

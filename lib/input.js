'use strict';
// Loads the bake's input: a Radiance .hdr or OpenEXR panorama, or, with no
// file, the built-in test environment.
const fs = require('node:fs');
const g = require('./native');
const { BakeError } = require('./errors');
const { readHdr } = require('./hdr');
const { readExr, isExr } = require('./exr');

const DEFAULT_WIDTH = 512;
const DEFAULT_HEIGHT = 256;
const TEST_ENVIRONMENT = 'built-in test environment (test1)';

function testEnvironment() {
  const data = new Float32Array(DEFAULT_WIDTH * DEFAULT_HEIGHT * 3);
  g.test1(data, DEFAULT_WIDTH, DEFAULT_HEIGHT);
  return { source: TEST_ENVIRONMENT, width: DEFAULT_WIDTH, height: DEFAULT_HEIGHT, data };
}

// Returns { source, width, height, data } for `file`, or the test environment.
async function loadInput(file) {
  if (file === undefined) return testEnvironment();
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (error) {
    throw new BakeError(`${file}: ${error.code === 'ENOENT' ? 'no such file' : `cannot read (${error.code})`}`);
  }
  const image = isExr(bytes) ? await readExr(bytes, file) : bytes[0] === 0x23 ? readHdr(bytes, file) : null;
  if (!image) throw new BakeError(`${file}: neither a Radiance .hdr nor an OpenEXR file`);
  return { source: file, ...image };
}

module.exports = { loadInput };

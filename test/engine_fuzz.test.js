'use strict';
// The engine's boundary under arbitrary arguments: every operation, called
// with sizes, numbers, arrays and sources picked at random (a fixed seed), in
// a child process, must throw or reject with an Error or resolve, and never
// end the process. Under the sanitizers (npm run test:sanitize) any read or
// write past an array fails the run too.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const CALLS = Number(process.env.GLOWSIFT_ENGINE_FUZZ_CALLS ?? 600);

// Runs in the child: `engine` is the loaded engine module.
function fuzz(engine, calls, seed) {
  let state = seed >>> 0 || 1;
  const next = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 2 ** 32;
  };
  const pick = (list) => list[Math.floor(next() * list.length)];
  const int = () => pick([-1, 0, 1, 2, 3, 4, 7, 8, 16, 32, 2 ** 31 - 1, -(2 ** 31), Number.NaN, 1e10, 'eight']);
  const real = () => pick([0, 0.25, 1, -1, 2, Number.NaN, Number.POSITIVE_INFINITY, '0.5']);
  const floats = () => {
    if (next() < 0.05) return pick([undefined, 3, new Uint8Array(12), [1, 2, 3]]);
    const length = pick([0, 1, 3, 12, 18, 27, 48, 72, 96, 192, 384, 768, 1152, 1536, 4608, 6144, 18432]);
    const buffer = new Float32Array(length + 4);
    for (let k = 0; k < buffer.length; k++)
      buffer[k] = next() < 0.02 ? pick([Number.NaN, Number.POSITIVE_INFINITY, 1e38]) : next() * 4;
    return next() < 0.2 ? buffer.subarray(4) : buffer.subarray(0, length);
  };
  const sources = () => {
    const packed = new Float32Array(129);
    if (next() < 0.5) return packed;
    packed[0] = pick([1, 2, 8, 9, -1, Number.NaN, 0.5]);
    for (let k = 1; k < packed.length; k++) packed[k] = pick([0, 0.577, 1, -1, 0.05, 0.3, Number.NaN, 1e30]);
    return packed;
  };
  const list = () => Array.from({ length: pick([0, 1, 2, 5, 6]) }, floats);
  const OPERATIONS = {
    prefilter: [floats, int, int, real, floats],
    prefilterDiff: [floats, int, int, floats, real],
    nextlevel: [floats, int, int, floats],
    getCubmap: [floats, int, int, int, floats],
    calcSH9: [floats, int, int, floats, floats],
    test1: [floats, int, int],
    cubeFromPanorama: [floats, int, int, sources, int, floats],
    downsampleCube: [floats, int, floats],
    filterSpecular: [list, int, real, int, int, floats],
    projectSH9: [floats, int, floats, floats],
    irradianceCube: [floats, int, int, floats],
    dfgTable: [int, int, floats],
    latLongFromCube: [floats, int, int, int, floats],
    findSources: [floats, int, int, sources],
    addSources: [floats, int, int, sources, int, real, int, floats],
    addSourcesSH9: [floats, int, int, sources, floats, floats],
  };
  const names = Object.keys(OPERATIONS);
  const seen = { resolved: 0, refused: 0 };
  return (async () => {
    for (let k = 0; k < calls; k++) {
      const name = names[k % names.length];
      const args = OPERATIONS[name].map((make) => make());
      try {
        await engine[name](...args);
        seen.resolved++;
      } catch (error) {
        if (!(error instanceof Error)) throw new Error(`${name} threw ${error}`);
        seen.refused++;
      }
    }
    return seen;
  })();
}

test('every engine operation refuses what it cannot take, and never ends the process', () => {
  const native = path.resolve(__dirname, '..', 'lib', 'native');
  const script = `
    const { engine } = require(${JSON.stringify(native)});
    (${fuzz})(engine(), ${CALLS}, 20261221).then(
      (seen) => process.stdout.write(JSON.stringify(seen)),
      (error) => { process.stderr.write(String(error.stack)); process.exit(1); });`;
  const child = spawnSync(process.execPath, ['-e', script], {
    encoding: 'utf8',
    env: { ...process.env, GLOWSIFT_THREADS: '2' },
  });
  assert.equal(child.status, 0, `${child.signal ?? ''} ${child.stderr}`);
  const seen = JSON.parse(child.stdout);
  assert.equal(seen.resolved + seen.refused, CALLS);
  assert.ok(seen.resolved > 0 && seen.refused > 0, JSON.stringify(seen));
});

test('an array of 2 GiB or more is measured by its own length, not a saturated one', () => {
  // A 2^28-texel panorama (3 GiB, never touched): its size passes, and the
  // call is refused for the sources it is given instead.
  const { engine } = require('../lib/native');
  const panorama = new Float32Array(3 * 2 ** 28);
  const unsound = new Float32Array(129).fill(Number.NaN);
  assert.throws(
    () => engine().addSources(panorama, 2 ** 15, 2 ** 13, unsound, 1, 0.5, 8, new Float32Array(6 * 64 * 3)),
    /the sources must be as findSources wrote them/,
  );
});

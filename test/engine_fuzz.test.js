'use strict';
// The engine's boundary under arbitrary arguments: every operation, called
// with sizes, numbers, arrays and bytes picked at random (a fixed seed), in
// a child process, must throw or reject with an Error or resolve, and never
// end the process, whatever becomes of its arrays while it runs (shrunk,
// transferred, detached at once or a moment later; control arrays that are
// not shared). Under the sanitizers (npm run test:sanitize) any read or
// write past an array, or of memory taken away, fails the run too.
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
  const flag = () => pick([true, false, 0, undefined]);
  // A job's settings: each named field any of those values, or the whole not an object.
  const settingsOf = (ints, flags) => () => {
    if (next() < 0.05) return pick([undefined, 8, 'settings', null]);
    const settings = {};
    for (const name of ints) settings[name] = next() < 0.7 ? pick([1, 2, 4, 8, 16, 64]) : int();
    for (const name of flags) settings[name] = next() < 0.9 ? next() < 0.5 : flag();
    return settings;
  };
  const FILE_PARTS = ['files', 'threeChain', 'babylonChain'];
  const bakeSettings = settingsOf(
    ['size', 'levels', 'samples', 'format'],
    ['splitSun', ...FILE_PARTS, 'levelsPastMirror', 'latLongMaps'],
  );
  const exactSettings = settingsOf(['size', 'levels', 'irradianceSize', 'format'], FILE_PARTS);
  // Buffers to take away once the call is made, and how.
  let hostile = [];
  const takeAway = (buffer) =>
    pick([
      () => buffer.resize(0),
      () => buffer.resize(Math.floor(buffer.byteLength / 2)),
      () => structuredClone(buffer, { transfer: [buffer] }),
    ])();
  const floats = () => {
    if (next() < 0.05) return pick([undefined, 3, new Uint8Array(12), [1, 2, 3]]);
    const length = pick([0, 1, 3, 12, 18, 27, 48, 72, 96, 192, 384, 768, 1152, 1536, 4608, 6144, 18432]);
    const bytes = (length + 4) * 4;
    const taken = next() < 0.25;
    const memory = taken ? new ArrayBuffer(bytes, { maxByteLength: bytes }) : new ArrayBuffer(bytes);
    if (taken) hostile.push(memory);
    const buffer = new Float32Array(memory);
    for (let k = 0; k < buffer.length; k++)
      buffer[k] = next() < 0.02 ? pick([Number.NaN, Number.POSITIVE_INFINITY, 1e38]) : next() * 4;
    return next() < 0.2 ? buffer.subarray(4) : buffer.subarray(0, length);
  };

  // Bytes as a .hdr's scanlines could start: RLE headers, runs, literals.
  const bytes = () => {
    if (next() < 0.05) return pick([undefined, new Float32Array(4), 'bytes']);
    const out = new Uint8Array(pick([0, 3, 4, 16, 96, 400, 4096]));
    for (let k = 0; k < out.length; k++) out[k] = pick([0, 1, 2, 8, 127, 128, 129, 130, 255, Math.floor(next() * 256)]);
    return out;
  };
  const OPERATIONS = {
    prefilter: [floats, int, int, real, floats],
    prefilterDiff: [floats, int, int, floats, real],
    nextlevel: [floats, int, int, floats],
    getCubmap: [floats, int, int, int, floats],
    calcSH9: [floats, int, int, floats, floats],
    test1: [floats, int, int],
    bake: [floats, int, int, bakeSettings],
    bakeExact: [floats, int, int, exactSettings],
    decodeRgbe: [bytes, int, int, int, int, int, real],
    encodeRgbe: [floats, int, int],
  };
  // Control arrays that are not shared, detached a moment later.
  const control = () => {
    if (next() < 0.9) return undefined;
    const stop = new Int32Array(1);
    hostile.push(stop.buffer);
    return { stop, progress: new Int32Array(2) };
  };
  const moment = () =>
    pick([
      () => undefined,
      () => new Promise((resolve) => setImmediate(resolve)),
      () => new Promise((resolve) => setTimeout(resolve, 1)),
    ])();
  const names = Object.keys(OPERATIONS);
  const seen = { resolved: 0, refused: 0 };
  return (async () => {
    for (let k = 0; k < calls; k++) {
      const name = names[k % names.length];
      hostile = [];
      const args = OPERATIONS[name].map((make) => make());
      let outcome;
      try {
        // The rejection is taken at once: the buffers go while it is pending.
        const call = engine[name](...args, control()).then(
          () => null,
          (error) => error,
        );
        await moment();
        for (const buffer of hostile) takeAway(buffer);
        outcome = await call;
      } catch (error) {
        outcome = error;
      }
      if (outcome === null) seen.resolved++;
      else if (outcome instanceof Error) seen.refused++;
      else throw new Error(`${name} threw ${outcome}`);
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

// A default bake's settings of `size` and `levels` (csrc/engine/bake_job.cc): no files, every map.
const bakeSettings = (size = 16, levels = 2) => ({
  size,
  levels,
  samples: 16,
  format: 1,
  splitSun: false,
  files: false,
  threeChain: false,
  babylonChain: false,
  levelsPastMirror: true,
  latLongMaps: true,
});

test('an array of 2 GiB or more is measured by its own length, not a saturated one', () => {
  // A 2^28-texel panorama (3 GiB, never touched): its size passes, and the
  // call is refused for the face size it is given instead.
  const { engine } = require('../lib/native');
  const panorama = new Float32Array(3 * 2 ** 28);
  const settings = { ...bakeSettings(), size: 3 };
  assert.throws(() => engine().bake(panorama, 2 ** 15, 2 ** 13, settings), /the size must be a power of two/);
});

test('memory the system refuses ends the call with "out of memory", not the process', (t) => {
  // A cube of 4096 a face needs more than the 3 GB of address space the
  // child is given. The sanitizers' runtime reserves far more than that.
  if (process.env.GLOWSIFT_SANITIZED) return t.skip('the sanitizers reserve more address space than the limit');
  const native = path.resolve(__dirname, '..', 'lib', 'native');
  const script = `
    const { engine } = require(${JSON.stringify(native)});
    const map = new Float32Array(64 * 32 * 3).fill(1);
    engine().bake(map, 64, 32, ${JSON.stringify(bakeSettings(4096, 1))}).then(
      () => process.stdout.write('resolved'),
      (error) => process.stdout.write(error.message));`;
  const child = spawnSync('bash', ['-c', `ulimit -v 3000000 && exec "$0" -e "$1"`, process.execPath, script], {
    encoding: 'utf8',
    env: { ...process.env, GLOWSIFT_THREADS: '2' },
  });
  assert.equal(child.status, 0, `${child.signal ?? ''} ${child.stderr}`);
  assert.equal(child.stdout, 'out of memory');
});

'use strict';
// Panorama files decoded off the JavaScript thread, by the engine on its
// pool: a .hdr from its bytes, an OpenEXR file read by the engine itself
// through the OpenEXR library, chunk by chunk straight into the map. An
// abort stops either at once; a decode that runs far longer than its size
// allows is stopped and the file refused, a last guard.
const fs = require('node:fs');
const { run, stopFlag, throwIfAborted, AbortError } = require('../engine');
const { engine } = require('../native');
const { problem, option, flag } = require('../errors');
const { readHdr } = require('../formats/hdr');
const { checkTexels } = require('./limits');
const { DEFAULTS } = require('../plan/options');

// How long an OpenEXR decode may take: until its size is known, then a
// budget that grows with its texels, far beyond any sound file's time.
const HEADER_MS = 10000;
const BASE_MS = 10000;
const MS_PER_TEXEL = 2e-3;
// The engine's decode reports tasks of about this many texels.
const TEXELS_PER_TASK = 2 ** 16;

const EXR_MAGIC = 20000630;

// The bytes of `handle`, `size` of them, in as few reads as the system
// allows (readFile's small chunks cost a large panorama a tenth of a second),
// into the engine's own memory, which its decoder then reads without a copy.
async function readWhole(handle, size) {
  const bytes = Buffer.from(engine().bytes(size).buffer);
  let at = 0;
  while (at < size) {
    const { bytesRead } = await handle.read(bytes, at, size - at, at);
    if (bytesRead === 0) break;
    at += bytesRead;
  }
  return at === size ? bytes : bytes.subarray(0, at);
}

// `file` opened, when it is a regular file no larger than a panorama of
// `maxTexels` could be; a FIFO or a device is refused at once, not waited
// on. Resolves to { handle, size }, which the caller closes.
async function openPanorama(file, maxTexels) {
  let handle;
  try {
    handle = await fs.promises.open(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  } catch (error) {
    throw problem('input')`${file}: ${error.code === 'ENOENT' ? 'no such file' : `cannot read (${error.code})`}`;
  }
  try {
    const stat = await handle.stat();
    if (!stat.isFile()) throw problem('input')`${file}: not a regular file`;
    // Uncompressed RGBA floats with room for a header: no panorama is larger.
    const largest = 16 * maxTexels + (1 << 20);
    if (stat.size > largest)
      throw problem(
        'input',
      )`${file}: ${stat.size} bytes is larger than any panorama of ${option('maxTexels')} ${maxTexels} texels (at most ${largest} bytes)`;
    return { handle, size: stat.size };
  } catch (error) {
    await handle.close();
    throw error;
  }
}

// The refusal, or the repair said in `repairs`, of `count` values of a
// `width` wide map that are NaN or infinite, the first at index `first`.
function nonFinite(name, { count, first, width, repair, repairs }) {
  if (count === 0) return;
  const texel = Math.floor(first / 3);
  const where = `the first at x ${texel % width}, y ${Math.floor(texel / width)}`;
  if (!repair)
    throw problem('input')`${name}: ${count} values are NaN or infinite, ${where} (${flag('repair')} sets them to 0)`;
  repairs.push(`${count} values that were NaN or infinite set to 0, ${where}`);
}

// Stops the decode behind `stop` when it runs past its budget; `expired()`
// says whether it did.
function decodeGuard(stop) {
  let timer;
  let expiredAfter = 0;
  const giveUp = (ms) => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      expiredAfter = ms;
      Atomics.store(stop, 0, 1);
    }, ms);
  };
  giveUp(HEADER_MS);
  return {
    onRow: (row, rows) => row === 0 && giveUp(BASE_MS + MS_PER_TEXEL * TEXELS_PER_TASK * rows),
    expiredAfter: () => expiredAfter,
    end: () => clearTimeout(timer),
  };
}

// The OpenEXR file open at `handle`, decoded by the engine: resolves to
// { width, height, data, repairs }.
async function decodeExr(handle, file, { maxTexels, repair, signal }) {
  const stop = stopFlag(signal);
  const guard = decodeGuard(stop);
  let image;
  try {
    image = await run('decodeExr', [handle.fd, file, maxTexels, repair ? 1 : 0], { signal, stop, onRow: guard.onRow });
  } catch (error) {
    if (error instanceof AbortError && guard.expiredAfter() && !signal?.aborted)
      throw problem(
        'input',
      )`${file}: decoding took over ${Math.round(guard.expiredAfter() / 1000)} s, far longer than its size allows: the file is damaged`;
    // Only the reader's refusal is the file's; any other failure is its own.
    if (!error.refused) throw error;
    throw problem('input')`${file}: ${error.message.trim()}`;
  } finally {
    guard.end();
  }
  const { width, height, data } = image;
  if (!data) checkTexels(file, width, height, maxTexels);
  const repairs = [];
  nonFinite(file, { count: image.nonFinite, first: image.firstNonFinite, width, repair, repairs });
  return { width, height, data, repairs };
}

// Decodes `file`: resolves to { width, height, data, repairs }, rejects
// with a BakeError naming the file, or an AbortError as soon as `signal`
// aborts.
async function decodeOffThread(file, { maxTexels = DEFAULTS.maxTexels, repair = false, signal } = {}) {
  throwIfAborted(signal);
  const { handle, size } = await openPanorama(file, maxTexels);
  try {
    const head = Buffer.alloc(4);
    await handle.read(head, 0, 4, 0);
    throwIfAborted(signal);
    if (size >= 4 && head.readInt32LE(0) === EXR_MAGIC)
      return await decodeExr(handle, file, { maxTexels, repair, signal });
    if (head[0] === 0x23) return await readHdr(await readWhole(handle, size), file, { maxTexels, repair, signal });
    throw problem('input')`${file}: neither a Radiance .hdr nor an OpenEXR file`;
  } finally {
    await handle.close();
  }
}

module.exports = { decodeOffThread, nonFinite };

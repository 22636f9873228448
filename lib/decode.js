'use strict';
// Panorama files decoded off the JavaScript thread: a .hdr by the engine on
// its pool; an OpenEXR file by its JavaScript decoder in a worker thread,
// which an abort ends at once, and which is ended and the file refused when
// it runs longer than the file's size allows (a damaged block can keep a
// decoder looping).
const fs = require('node:fs');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { AbortError, throwIfAborted } = require('./engine');
const { problem, option, flag, toWire, fromWire, BakeError } = require('./errors');
const { readExr, isExr } = require('./exr');
const { readHdr } = require('./hdr');
const { DEFAULTS } = require('./options');

// How long a decode may take: until its header is read, then a budget that
// grows with the texels it claims, far beyond any sound file's time.
const HEADER_MS = 10000;
const BASE_MS = 10000;
const MS_PER_TEXEL = 2e-3;

// The `size` bytes of an open file in as few reads as the system allows
// (readFile's small chunks cost a large panorama a tenth of a second).
async function readWhole(handle, size) {
  const bytes = Buffer.allocUnsafe(size);
  let at = 0;
  while (at < size) {
    const { bytesRead } = await handle.read(bytes, at, size - at, at);
    if (bytesRead === 0) break;
    at += bytesRead;
  }
  return at === size ? bytes : bytes.subarray(0, at);
}

// The file's bytes, when it is a regular file no larger than a panorama of
// `maxTexels` could be; a FIFO or a device is refused at once, not waited on.
async function regularFileBytes(file, maxTexels) {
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
    return await readWhole(handle, stat.size);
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
  if (!repair)
    throw problem('input')`${name}: ${count} values are NaN or infinite, ${where} (${flag('repair')} sets them to 0)`;
  repairs.push(`${count} values that were NaN or infinite set to 0, ${where}`);
}

async function decodeExr(bytes, file, { maxTexels = DEFAULTS.maxTexels, repair = false, onSize } = {}) {
  const image = await readExr(bytes, file, { maxTexels, repair, onSize });
  checkFinite(image, file, repair, image.repairs);
  return image;
}

// The worker's side: decodes the EXR file's bytes, says its claimed size as
// soon as the header gives it, then hands over the texels (moved, not copied).
async function serveDecode() {
  const { file, bytes, maxTexels, repair } = workerData;
  try {
    const onSize = (width, height) => parentPort.postMessage({ size: width * height });
    const { width, height, data, repairs } = await decodeExr(Buffer.from(bytes), file, { maxTexels, repair, onSize });
    parentPort.postMessage({ image: { width, height, data, repairs } }, [data.buffer]);
  } catch (error) {
    parentPort.postMessage(error instanceof BakeError ? { refused: toWire(error) } : { error: error.message });
  }
}

// Decodes `file`: resolves to { width, height, data, repairs }, rejects
// with a BakeError naming the file, or an AbortError as soon as `signal`
// aborts.
async function decodeOffThread(file, { maxTexels = DEFAULTS.maxTexels, repair = false, signal } = {}) {
  throwIfAborted(signal);
  const bytes = await regularFileBytes(file, maxTexels);
  throwIfAborted(signal);
  if (isExr(bytes)) return decodeInWorker(file, bytes, { maxTexels, repair, signal });
  if (bytes[0] === 0x23) return readHdr(bytes, file, { maxTexels, repair, signal });
  throw problem('input')`${file}: neither a Radiance .hdr nor an OpenEXR file`;
}

// The bytes of an EXR file decoded in a worker, which takes them over.
function decodeInWorker(file, bytes, { maxTexels, repair, signal }) {
  const own = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : Uint8Array.from(bytes);
  return new Promise((resolve, reject) => {
    const worker = new Worker(__filename, {
      workerData: { glowsiftDecode: true, file, bytes: own, maxTexels, repair },
      transferList: [own.buffer],
    });
    let timer;
    let settled = false;
    const settle = (outcome, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      worker.terminate();
      outcome(value);
    };
    const giveUp = (ms) => {
      clearTimeout(timer);
      timer = setTimeout(
        () =>
          settle(
            reject,
            problem(
              'input',
            )`${file}: decoding took over ${Math.round(ms / 1000)} s, far longer than its size allows: the file is damaged`,
          ),
        ms,
      );
    };
    const onAbort = () => settle(reject, new AbortError(signal.reason));
    signal?.addEventListener('abort', onAbort, { once: true });
    giveUp(HEADER_MS);
    worker.on('message', (message) => {
      if (message.size !== undefined) giveUp(BASE_MS + MS_PER_TEXEL * message.size);
      else if (message.image) settle(resolve, message.image);
      else settle(reject, message.refused ? fromWire(message.refused) : new Error(message.error));
    });
    worker.on('error', (error) => settle(reject, error));
    worker.on('exit', (code) => settle(reject, problem('input')`${file}: the decoder stopped (exit code ${code})`));
  });
}

if (!isMainThread && workerData?.glowsiftDecode) serveDecode();

module.exports = { decodeOffThread, checkFinite };

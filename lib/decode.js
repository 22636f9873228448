'use strict';
// Panorama files decoded in a worker thread: the JavaScript thread never
// waits on a decoder, an abort ends the worker at once, and a decoder that
// runs longer than its file's size allows (a damaged block can keep one
// looping) is ended and the file refused.
const fs = require('node:fs');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { AbortError, throwIfAborted } = require('./engine');
const { BakeError } = require('./errors');
const { readExr, isExr } = require('./exr');
const { readHdr } = require('./hdr');
const { DEFAULTS } = require('./options');

// How long a decode may take: until its header is read, then a budget that
// grows with the texels it claims, far beyond any sound file's time.
const HEADER_MS = 10000;
const BASE_MS = 10000;
const MS_PER_TEXEL = 2e-3;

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
    const largest = 16 * maxTexels + (1 << 20);
    if (stat.size > largest)
      throw new BakeError(
        `${file}: ${stat.size} bytes is larger than any panorama of --max-texels ${maxTexels} texels (at most ${largest} bytes)`,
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

// Reads a .hdr or .exr panorama: { width, height, data }, row 0 at the top.
async function readPanorama(file, options) {
  const { width, height, data } = await decodeOffThread(file, options);
  return { width, height, data };
}

async function decodeFile(file, { maxTexels = DEFAULTS.maxTexels, repair = false, onSize } = {}) {
  const bytes = await regularFileBytes(file, maxTexels);
  const limits = { maxTexels, repair, onSize };
  const image = isExr(bytes)
    ? await readExr(bytes, file, limits)
    : bytes[0] === 0x23
      ? readHdr(bytes, file, limits)
      : null;
  if (!image) throw new BakeError(`${file}: neither a Radiance .hdr nor an OpenEXR file`);
  checkFinite(image, file, repair, image.repairs);
  return image;
}

// The worker's side: decodes workerData.file, says its claimed size as soon
// as the header gives it, then hands over the texels (moved, not copied).
async function serveDecode() {
  const { file, maxTexels, repair } = workerData;
  try {
    const onSize = (width, height) => parentPort.postMessage({ size: width * height });
    const { width, height, data, repairs } = await decodeFile(file, { maxTexels, repair, onSize });
    parentPort.postMessage({ image: { width, height, data, repairs } }, [data.buffer]);
  } catch (error) {
    parentPort.postMessage({ error: error.message, refused: error instanceof BakeError });
  }
}

// Decodes `file` in a worker: resolves to { width, height, data, repairs },
// rejects with a BakeError naming the file, or an AbortError as soon as
// `signal` aborts.
function decodeOffThread(file, { maxTexels = DEFAULTS.maxTexels, repair = false, signal } = {}) {
  throwIfAborted(signal);
  return new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { workerData: { glowsiftDecode: true, file, maxTexels, repair } });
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
            new BakeError(
              `${file}: decoding took over ${Math.round(ms / 1000)} s, far longer than its size allows: the file is damaged`,
            ),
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
      else settle(reject, message.refused ? new BakeError(message.error) : new Error(message.error));
    });
    worker.on('error', (error) => settle(reject, error));
    worker.on('exit', (code) => settle(reject, new BakeError(`${file}: the decoder stopped (exit code ${code})`)));
  });
}

if (!isMainThread && workerData?.glowsiftDecode) serveDecode();

module.exports = { decodeOffThread, checkFinite };

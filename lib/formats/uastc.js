'use strict';
// UASTC HDR 4x4, the compressed HDR texels of `--format uastc-hdr`: the
// Basis Universal encoder run in worker threads, one on each core, each
// task a band of one face of one level (whole rows of 4 x 4 blocks, which
// the encoder codes one by one, so a band's blocks are the face's), never on
// the event loop. Each band comes back with the errors its blocks made.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { throwIfAborted, AbortError } = require('../engine');

// A band of about this many texels a task: a face of 256 in four, so that
// every core has work at the largest level.
const BAND_TEXELS = 1 << 14;
// Workers left with no task are ended after this long: long enough to
// outlast the job of a bake that started them ahead of it.
const IDLE_MS = 10000;

// The workers' histograms of errors: eighths of a binary order from 2^-24.
const HISTOGRAM = { binsPerOctave: 8, lowestOctave: -24, octaves: 32 };

let compiled = null;
// The encoder's WebAssembly module, compiled once for every worker.
function encoderModule() {
  compiled ??= import('./uastc-encoder.mjs').then(async ({ ENCODER }) =>
    WebAssembly.compile(await fs.promises.readFile(ENCODER.wasm)),
  );
  return compiled;
}

// The pool: workers started as tasks come, up to one a core.
const pool = { workers: [], idle: [], queue: [], idleTimer: null, nextId: 0, pending: new Map(), first: null };

function startWorker(module) {
  const worker = new Worker(path.join(__dirname, 'uastc-worker.mjs'), { workerData: { module, histogram: HISTOGRAM } });
  worker.unref();
  // Settled once it has started, or failed to (its error handler reports that).
  const ready = new Promise((resolve) => {
    worker.once('error', resolve);
    worker.once('message', resolve);
  });
  worker.on('message', (message) => {
    if (message.ready) return;
    const task = pool.pending.get(message.id);
    pool.pending.delete(message.id);
    if (message.error) task.reject(new Error(`UASTC HDR encoder: ${message.error}`));
    else task.resolve(message);
    pool.idle.push(worker);
    dispatch();
  });
  worker.on('error', (error) => {
    for (const [id, task] of pool.pending)
      if (task.worker === worker) {
        pool.pending.delete(id);
        task.reject(error);
      }
    pool.workers = pool.workers.filter((w) => w !== worker);
    pool.idle = pool.idle.filter((w) => w !== worker);
    // With no worker left, nothing queued would ever run.
    if (pool.workers.length === 0) for (const task of pool.queue.splice(0)) task.reject(error);
  });
  pool.workers.push(worker);
  return ready.then(() => {
    if (!pool.workers.includes(worker)) return;
    pool.idle.push(worker);
    dispatch();
  });
}

function dispatch() {
  while (pool.idle.length > 0 && pool.queue.length > 0) {
    const worker = pool.idle.pop();
    const task = pool.queue.shift();
    task.worker = worker;
    pool.pending.set(task.id, task);
    const halves = task.halves();
    worker.postMessage({ ...task.message, halves }, [halves.buffer]);
  }
  clearTimeout(pool.idleTimer);
  if (pool.queue.length === 0 && pool.pending.size === 0) {
    pool.idleTimer = setTimeout(endWorkers, IDLE_MS);
    pool.idleTimer.unref();
  }
}

function endWorkers() {
  for (const worker of pool.workers) worker.terminate();
  pool.workers = [];
  pool.idle = [];
  pool.first = null;
}

// Queues the encoding of `halves()` (RGBA half floats, width x height, its
// own buffer, asked for as the band is handed out) at `effort`, its id added
// to `ids`; resolved to { blocks, errors } (uastc-worker.mjs), or rejected
// with an AbortError when `signal` aborts before it starts (dropQueued).
async function encodeBand({ halves, width, height, effort }, ids, signal) {
  const module = await encoderModule();
  throwIfAborted(signal);
  const id = pool.nextId++;
  ids.push(id);
  const done = new Promise((resolve, reject) => {
    pool.queue.push({ id, halves, message: { id, width, height, effort }, resolve, reject });
  });
  startWorkers(module, pool.queue.length + pool.pending.size);
  dispatch();
  return done;
}

// Rejects the tasks of `ids` still queued with the AbortError of `signal`.
function dropQueued(ids, signal) {
  const dropped = new Set(ids);
  const [left, gone] = [[], []];
  for (const task of pool.queue) (dropped.has(task.id) ? gone : left).push(task);
  pool.queue = left;
  for (const task of gone) task.reject(new AbortError(signal.reason));
  dispatch();
}

// Up to `wanted` workers, at most one a core. The first is started alone:
// the encoder's start warms code every worker shares, which they would
// otherwise all compile at once.
function startWorkers(module, wanted) {
  const most = Math.min(os.availableParallelism(), wanted);
  if (pool.workers.length >= most) return;
  if (pool.workers.length === 0) pool.first = startWorker(module);
  pool.first.then(() => {
    for (let k = pool.workers.length; k < most; k++) startWorker(module);
  });
}

// Starts a worker a core ahead of the encodings (a bake calls it before it
// reads its input): they take a few hundred milliseconds to start.
function startEncoders() {
  encoderModule().then(
    (module) => startWorkers(module, os.availableParallelism()),
    () => {}, // the encoding itself reports it
  );
}

// The rows of each band of a face `width` x `height`: whole rows of blocks,
// about BAND_TEXELS a band.
function bandsOf(width, height) {
  const rows = Math.max(4, 4 * Math.floor(BAND_TEXELS / (4 * width)));
  const bands = [];
  for (let y = 0; y < height; y += rows) bands.push({ y, rows: Math.min(rows, height - y) });
  return bands;
}

// The error below which a share `p` of the texels lie, from the merged
// histograms (uastc-worker.mjs): the upper edge of its bin.
function percentileOf(bins, p) {
  const count = bins.reduce((sum, n) => sum + n, 0);
  let below = 0;
  for (let k = 0; k < bins.length; k++) {
    below += bins[k];
    if (below >= p * count) return 2 ** ((k + 1) / HISTOGRAM.binsPerOctave + HISTOGRAM.lowestOctave);
  }
  return Number.POSITIVE_INFINITY;
}
// The level's errors from its bands': { mean, p99_5 }, the mean relative
// error being the L1 distance over the L1 size of all its texels.
function levelErrors(bands) {
  const bins = new Float64Array(bands[0].errors.bins.length);
  let diff = 0;
  let light = 0;
  for (const { errors } of bands) {
    diff += errors.diff;
    light += errors.light;
    errors.bins.forEach((n, k) => {
      bins[k] += n;
    });
  }
  const round = (v) => Number(v.toPrecision(3));
  return { mean: round(light > 0 ? diff / light : 0), p99_5: round(percentileOf(bins, 0.995)) };
}

const joined = (arrays, Type) => {
  const all = new Type(arrays.reduce((sum, a) => sum + a.length, 0));
  let at = 0;
  for (const a of arrays) {
    all.set(a, at);
    at += a.length;
  }
  return all;
};

// The UASTC HDR 4x4 blocks of a cube's `levels` [{ size, bytes }] (RGBA
// half floats, face after face), level m of faces of `size` encoded at
// `effortOf(m, size)`: each level's { size, bytes } with its errors, and
// level 0's block errors a face (row after row of blocks).
async function encodeCube(levels, { effortOf, signal }) {
  // One listener a cube, not one a band: a signal warns past ten.
  const ids = [];
  const drop = () => dropQueued(ids, signal);
  signal?.addEventListener('abort', drop, { once: true });
  try {
    return await encodedCube(levels, effortOf, ids, signal);
  } finally {
    signal?.removeEventListener('abort', drop);
  }
}

async function encodedCube(levels, effortOf, ids, signal) {
  const encoded = await Promise.all(
    levels.map(({ size, bytes }, m) => {
      const faceBytes = 8 * size * size;
      const bands = [];
      for (let face = 0; face < 6; face++)
        for (const { y, rows } of bandsOf(size, size)) {
          const start = face * faceBytes + 8 * y * size;
          const halves = () => new Uint16Array(bytes.slice(start, start + 8 * rows * size).buffer);
          const band = { halves, width: size, height: rows, effort: effortOf(m, size) };
          bands.push(encodeBand(band, ids, signal).then((encoded) => ({ face, ...encoded })));
        }
      return Promise.all(bands);
    }),
  );
  return {
    levels: encoded.map((bands, m) => ({
      size: levels[m].size,
      bytes: joined(
        bands.map((b) => b.blocks),
        Uint8Array,
      ),
      errors: levelErrors(bands),
    })),
    faceBlockErrors: Array.from({ length: 6 }, (_, face) =>
      joined(
        encoded[0].filter((b) => b.face === face).map((b) => b.errors.blocks),
        Float32Array,
      ),
    ),
  };
}

module.exports = { encodeCube, startEncoders, bandsOf };

'use strict';
// The engine's operations as the bake uses them: each returns a Promise, runs
// off the JavaScript thread, reports its rows as numbers and stops when its
// signal aborts. Both travel through shared memory: the operation never calls
// into JavaScript from its threads.
const { engine } = require('./native');

// What a cancelled operation rejects with, as Node's own APIs do.
class AbortError extends Error {
  constructor(cause) {
    super('The operation was aborted', cause === undefined ? undefined : { cause });
    this.name = 'AbortError';
    this.code = 'ABORT_ERR';
  }
}

function throwIfAborted(signal) {
  if (signal?.aborted) throw new AbortError(signal.reason);
}

// One stop flag for everything a bake runs; set when `signal` aborts.
function stopFlag(signal) {
  const flag = new Int32Array(new SharedArrayBuffer(4));
  if (signal) {
    if (signal.aborted) Atomics.store(flag, 0, 1);
    else signal.addEventListener('abort', () => Atomics.store(flag, 0, 1), { once: true });
  }
  return flag;
}

// How often a running operation's row is looked at, in ms: a display's frame.
const ROW_POLL_MS = 16;

// The row an operation writes as it starts each one, [row, rows], read on a
// timer and handed to `onRow(row, rows)` when it has moved on.
function rowWatch(onRow) {
  if (!onRow) return { progress: undefined, stop() {} };
  const progress = new Int32Array(new SharedArrayBuffer(8)).fill(-1);
  let seen = -1;
  const look = () => {
    const row = Atomics.load(progress, 0);
    if (row <= seen) return;
    seen = row;
    onRow(row, Atomics.load(progress, 1));
  };
  const timer = setInterval(look, ROW_POLL_MS);
  return {
    progress,
    stop() {
      clearInterval(timer);
      look();
    },
  };
}

// Runs engine operation `name` with `args` and resolves to what it gives;
// `onRow(row, rows)` hears its rows.
async function run(name, args, { signal, stop = stopFlag(signal), onRow } = {}) {
  throwIfAborted(signal);
  const rows = rowWatch(onRow);
  try {
    return await engine()[name](...args, { stop, progress: rows.progress });
  } catch (error) {
    if (error.cancelled) throw new AbortError(signal?.reason);
    throw error;
  } finally {
    rows.stop();
  }
}

module.exports = { run, stopFlag, throwIfAborted, AbortError };

'use strict';
// The engine's operations as the bake uses them: each returns a Promise, runs
// off the JavaScript thread, reports the rows of the prefilters as numbers
// and stops when its signal aborts.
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

// Runs engine operation `name` with `args`; `onRow(row, rows)` hears its rows.
async function run(name, args, { signal, stop = stopFlag(signal), onRow } = {}) {
  throwIfAborted(signal);
  try {
    await engine()[name](...args, { stop, progress: onRow });
  } catch (error) {
    if (error.cancelled) throw new AbortError(signal?.reason);
    throw error;
  }
}

module.exports = { run, stopFlag, throwIfAborted, AbortError };

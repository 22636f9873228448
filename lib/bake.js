'use strict';
// The whole bake: an input panorama in; the specular chain, the irradiance
// map, the SH9 coefficients and matrices and the cube faces out, and, with
// `out`, every file an engine needs written into a folder. All heavy work
// runs in the engine, off the JavaScript thread; nothing is printed.
const { setImmediate: nextTurn } = require('node:timers/promises');
const { stopFlag, throwIfAborted } = require('./engine');
const { loadInput } = require('./input');
const { checkOptions } = require('./options');
const { checkFolder, openFolder } = require('./folder');
const { planBake } = require('./plan');

// Reports { fraction, step, steps, label } through `onProgress`: the
// fraction of the plan's cost done, rising to 1, and within a step by rows.
function progressOf(steps, onProgress) {
  const total = steps.reduce((sum, s) => sum + s.cost, 0) || 1;
  let done = 0;
  let current = -1;
  const report = (step, fraction) =>
    onProgress?.({ fraction, step, steps: steps.length, label: steps[step]?.label ?? 'done' });
  return {
    begin(index) {
      current = index;
      report(index, done / total);
    },
    row(index, row, rows) {
      if (index === current && rows > 0) report(index, (done + (steps[index].cost * row) / rows) / total);
    },
    end(index) {
      done += steps[index].cost;
      current = -1;
    },
    finish: () => report(steps.length, 1),
  };
}

// bake(input, options): input is a .hdr or .exr path, { width, height, data }
// or undefined (the test environment). Resolves to the result; rejects with a
// BakeError naming the file or option, or an AbortError when `signal` aborts.
async function bake(input, options = {}) {
  const o = checkOptions(options);
  const { signal } = o;
  const map = await loadInput(input, { source: o.source, signal, maxTexels: o.maxTexels, repair: o.repair });
  const { steps, result } = planBake(map, o);
  // Every refusal comes before anything is made on disk.
  const folder = o.out === undefined ? null : checkFolder(o.out, { force: o.force, input });
  const output = folder && openFolder(folder);
  const progress = progressOf(steps, o.onProgress);
  const ctx = { signal, stop: stopFlag(signal), output };
  try {
    for (const [index, step] of steps.entries()) {
      throwIfAborted(signal);
      progress.begin(index);
      const onRow = step.rows > 0 ? (row, rows) => progress.row(index, row, rows) : undefined;
      await step.work({ ...ctx, onRow });
      progress.end(index);
      // Between steps the event loop gets a turn, timers and I/O included.
      await nextTurn();
    }
  } catch (error) {
    output?.abandon();
    throw error;
  }
  progress.finish();
  return result;
}

module.exports = { bake };

'use strict';
// The whole bake: an input panorama in; the specular chain, the irradiance
// map, the SH9 coefficients and matrices and the cube faces out, and, with
// `out`, every file an engine needs written into a folder. All heavy work
// runs in the engine, off the JavaScript thread; nothing is printed.
const { setImmediate: nextTurn } = require('node:timers/promises');
const { stopFlag, throwIfAborted } = require('./engine');
const { loadInput } = require('./input/input');
const { startEncoders } = require('./formats/uastc');
const { checkOptions } = require('./plan/options');
const { checkFolder, openFolder } = require('./output/folder');
const { planBake } = require('./plan/plan');

// Reports { fraction, step, steps, label } through `onProgress`: the
// fraction of the plan's cost done, rising to 1, and within a step by rows.
// A step with `parts` (the engine's job) reports each part as a step of its
// own, from the fraction of its cost its rows say is done.
// The cost of a step's parts before part `k`.
const costBefore = (step, k) => step.parts.slice(0, k).reduce((sum, p) => sum + p.cost, 0);

// A report that throws, or returns a promise that rejects, ends the bake:
// `stop` is set, and `failure` is what the bake rejects with.
function progressOf(steps, onProgress, stop) {
  const flat = steps.flatMap((s) => s.parts ?? [s]);
  const firstOf = steps.map((_, index) => steps.slice(0, index).reduce((n, s) => n + (s.parts?.length ?? 1), 0));
  const total = steps.reduce((sum, s) => sum + s.cost, 0) || 1;
  let done = 0;
  let current = -1;
  const failed = { error: undefined };
  const fail = (error) => {
    if (failed.error !== undefined) return;
    failed.error = error ?? new Error('onProgress failed');
    Atomics.store(stop, 0, 1);
  };
  const report = (at, fraction) => {
    if (!onProgress || failed.error !== undefined) return;
    try {
      const returned = onProgress({ fraction, step: at, steps: flat.length, label: flat[at]?.label ?? 'done' });
      if (typeof returned?.then === 'function') returned.then(undefined, fail);
    } catch (error) {
      fail(error);
    }
  };
  // The part a step is in once `within` of its cost is done.
  const partAt = (step, within) => {
    let k = 0;
    for (let before = 0; k < step.parts.length - 1 && before + step.parts[k].cost <= within; k++)
      before += step.parts[k].cost;
    return k;
  };
  // The part reported last within the current step: parts passed between
  // two looks at the job's progress are each reported too, so that every
  // step is heard of once at least.
  let lastPart = 0;
  return {
    begin(index) {
      current = index;
      lastPart = 0;
      report(firstOf[index], done / total);
    },
    row(index, row, rows) {
      if (index !== current || rows <= 0) return;
      const step = steps[index];
      const within = (step.cost * row) / rows;
      if (!step.parts) return report(firstOf[index], (done + within) / total);
      const k = partAt(step, within);
      for (let passed = lastPart + 1, before = costBefore(step, passed); passed < k; passed++) {
        report(firstOf[index] + passed, (done + before) / total);
        before += step.parts[passed].cost;
      }
      lastPart = Math.max(lastPart, k);
      report(firstOf[index] + k, (done + within) / total);
    },
    end(index) {
      done += steps[index].cost;
      current = -1;
    },
    finish: () => report(flat.length, 1),
    // Throws what a report failed with, if one did.
    check() {
      if (failed.error !== undefined) throw failed.error;
    },
  };
}

// bake(input, options): input is a .hdr or .exr path, { width, height, data }
// or undefined (the test environment). Resolves to the result; rejects with a
// BakeError naming the file or option, or an AbortError when `signal` aborts.
async function bake(input, options = {}) {
  const o = checkOptions(options);
  const { signal } = o;
  // A folder it may not write into is refused before the input is read.
  const folder = o.out === undefined ? null : checkFolder(o.out, { force: o.force, input });
  if (folder && o.format === 'uastc-hdr') startEncoders();
  const map = await loadInput(input, { source: o.source, signal, maxTexels: o.maxTexels, repair: o.repair });
  const { steps, result } = planBake(map, o);
  // Every refusal comes before anything is made on disk.
  const output = folder && openFolder(folder);
  const ctx = { signal, stop: stopFlag(signal), output };
  const progress = progressOf(steps, o.onProgress, ctx.stop);
  try {
    for (const [index, step] of steps.entries()) {
      throwIfAborted(signal);
      progress.begin(index);
      progress.check();
      const onRow = step.rows > 0 ? (row, rows) => progress.row(index, row, rows) : undefined;
      try {
        await step.work({ ...ctx, onRow });
      } catch (error) {
        // A stop that a failed report asked for: that failure is the reason.
        progress.check();
        throw error;
      }
      progress.end(index);
      // Between steps the event loop gets a turn, timers and I/O included.
      await nextTurn();
      progress.check();
    }
  } catch (error) {
    output?.abandon();
    throw error;
  }
  progress.finish();
  progress.check();
  return result;
}

module.exports = { bake };

'use strict';
// The engine module and bake() as a server would use them: off the
// JavaScript thread, cancellable, silent, in worker threads too.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const g = require('..');
const { engine } = require('../lib/native');
const { tempDir } = require('./support/cli');
const { root } = require('./support/child');

const W = 32;
const H = 16;
const sky = () => {
  const m = new Float32Array(W * H * 3);
  g.test1(m, W, H);
  return m.map((v, i) => v + (i % 7) / 10);
};

// The printed lines of the exports are not under test here.
function quietly(call) {
  const write = process.stdout.write;
  process.stdout.write = () => true;
  try {
    return call();
  } finally {
    process.stdout.write = write;
  }
}

const bytes = (floats) => Buffer.from(floats.buffer, floats.byteOffset, floats.byteLength);

test('each engine operation gives the bytes of its export', async () => {
  const input = sky();
  const cases = [
    ['prefilter', (o) => [input, W, H, 0.35, o], W * H * 3],
    ['prefilterDiff', (o) => [input, W, H, o, 1.5], W * H * 3],
    ['nextlevel', (o) => [input, W, H, o], (W * H * 3) / 4],
    ['getCubmap', (o) => [input, W, H, 3, o], 8 * 8 * 3],
  ];
  for (const [name, args, length] of cases) {
    const viaEngine = new Float32Array(length);
    const viaExport = new Float32Array(length);
    await engine()[name](...args(viaEngine));
    // prefilterDiff's export reads its scale only when given, so both get it.
    quietly(() => g[name](...args(viaExport)));
    assert.deepEqual(bytes(viaEngine), bytes(viaExport), name);
  }
  const [a, b] = [input.slice(), input.slice()];
  const shA = [new Float32Array(27), new Float32Array(48)];
  const shB = [new Float32Array(27), new Float32Array(48)];
  await engine().calcSH9(a, W, H, ...shA);
  g.calcSH9(b, W, H, ...shB);
  assert.deepEqual([bytes(a), bytes(shA[0]), bytes(shA[1])], [bytes(b), bytes(shB[0]), bytes(shB[1])]);
  const [p, q] = [new Float32Array(W * H * 3), new Float32Array(W * H * 3)];
  await engine().test1(p, W, H);
  g.test1(q, W, H);
  assert.deepEqual(bytes(p), bytes(q));
});

test('a refusal rejects with its message; views use their own elements', async () => {
  await assert.rejects(engine().prefilter(sky(), W, H, 0.5, new Float32Array(10)), {
    message: `out buffer size [40] too small! should ${W * H * 12}`,
  });
  await assert.rejects(engine().getCubmap(sky(), W, H, 7, new Float32Array(8 * 8 * 3)), { message: 'not implement!' });
  await assert.rejects(engine().nextlevel(sky(), 3, 2, new Float32Array(3)), { message: 'width [3] eror' });
  // A view at an offset: the engine reads and writes from the view's first element.
  const input = sky();
  const padded = new Float32Array(input.length + 5);
  padded.set(input, 5);
  const out = new Float32Array(input.length + 3).fill(-1);
  const view = out.subarray(3);
  await engine().prefilterDiff(padded.subarray(5), W, H, view, 1);
  const plain = new Float32Array(input.length);
  await engine().prefilterDiff(input, W, H, plain, 1);
  assert.deepEqual(bytes(view), bytes(plain));
  assert.deepEqual(Array.from(out.subarray(0, 3)), [-1, -1, -1]);
});

test('two operations in flight at once both complete correctly', async () => {
  const input = sky();
  const outs = [0.2, 0.9].map(() => new Float32Array(W * H * 3));
  await Promise.all([engine().prefilter(input, W, H, 0.2, outs[0]), engine().prefilter(input, W, H, 0.9, outs[1])]);
  for (const [k, r] of [0.2, 0.9].entries()) {
    const want = new Float32Array(W * H * 3);
    quietly(() => g.prefilter(input, W, H, r, want));
    assert.deepEqual(bytes(outs[k]), bytes(want), `roughness ${r}`);
  }
});

test('bake() uses a map view from its offset and prints nothing on stdout', () => {
  const script = `
    const g = require(${JSON.stringify(root)});
    (async () => {
      const data = new Float32Array(64 * 32 * 3);
      for (let i = 0; i < data.length; i++) data[i] = (i % 11) / 4;
      const padded = new Float32Array(data.length + 9).fill(1e6);
      padded.set(data, 9);
      const a = await g.bake({ width: 64, height: 32, data: padded.subarray(9) }, { levels: 2 });
      const b = await g.bake({ width: 64, height: 32, data }, { levels: 2 });
      const same = a.levels.every((l, k) => Buffer.compare(Buffer.from(l.data.buffer), Buffer.from(b.levels[k].data.buffer)) === 0);
      process.stderr.write(same ? 'same' : 'different');
    })();`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, '');
  assert.equal(child.stderr, 'same');
});

test('every step is reported; the event loop turns between the files written; progress rises to 1 through the writing', async () => {
  // The job's own steps are reported from a timer, those it passed between
  // two looks at once; each file is a step of its own, and at its first
  // report an immediate is queued: by the next file's it has run.
  const seen = [];
  let turned = true;
  let filesWithoutATurn = 0;
  const out = path.join(tempDir(), 'loop');
  try {
    await g.bake(undefined, {
      out,
      onProgress: (p) => {
        if (p.label.startsWith('write') && (seen.length === 0 || p.step !== seen.at(-1).step)) {
          if (!turned) filesWithoutATurn++;
          turned = false;
          setImmediate(() => {
            turned = true;
          });
        }
        seen.push(p);
      },
    });
  } finally {
    fs.rmSync(path.dirname(out), { recursive: true, force: true });
  }
  assert.equal(filesWithoutATurn, 0);
  const steps = seen[0].steps;
  assert.deepEqual(
    [...new Set(seen.map((p) => p.step))],
    Array.from({ length: steps + 1 }, (_, k) => k),
  );
  assert.equal(seen[0].fraction, 0);
  assert.equal(seen.at(-1).fraction, 1);
  for (let k = 1; k < seen.length; k++)
    assert.ok(seen[k].fraction >= seen[k - 1].fraction, `fraction fell at ${seen[k].label}`);
  assert.ok(seen.some((p) => p.label === 'write preview.png' && p.fraction < 1));
  assert.ok(seen.filter((p) => p.label.startsWith('specular level 1')).length > 2, 'rows of a level report');
});

test('an AbortSignal cancels a bake with an AbortError, writing nothing', async () => {
  const out = path.join(tempDir(), 'abort');
  const controller = new AbortController();
  const baking = g.bake(undefined, {
    out,
    size: 1024,
    levels: 8,
    signal: controller.signal,
    onProgress: (p) => {
      if (p.label.startsWith('specular level 1')) controller.abort();
    },
  });
  await assert.rejects(baking, { name: 'AbortError' });
  assert.deepEqual(fs.existsSync(out) ? fs.readdirSync(out) : [], []);
  await assert.rejects(g.bake(undefined, { signal: AbortSignal.abort() }), { name: 'AbortError' });
  fs.rmSync(path.dirname(out), { recursive: true, force: true });
});

// The stop flag reaches the native job: asked before it starts, no step
// begins; asked as it runs, it ends cancelled (test/cpp/job_test.cc shows
// that no later step runs).
test('a stopped job stops where it is asked to', async () => {
  const [W, H] = [512, 256];
  const map = new Float32Array(W * H * 3).fill(1);
  const shared = (length) => new Int32Array(new SharedArrayBuffer(4 * length));
  const settings = { size: 1024, levels: 6, samples: 512, format: 0, splitSun: false, files: true };
  const parts = { threeChain: false, babylonChain: false, levelsPastMirror: false, latLongMaps: false };
  const job = (stop, progress) => engine().bake(map, W, H, { ...settings, ...parts }, { stop, progress });

  const stopped = shared(1);
  stopped[0] = 1;
  const before = shared(2).fill(-1);
  await assert.rejects(job(stopped, before), (error) => error.cancelled === true);
  assert.equal(before[0], -1, 'no step began after a stop asked for before the start');

  // A worker stops it as soon as its progress moves past the first step.
  const stop = shared(1);
  const progress = shared(2).fill(-1);
  const watcher = new Worker(
    `const { workerData: [stop, progress] } = require('node:worker_threads');
     while (Atomics.load(progress, 0) <= 0) {}
     Atomics.store(stop, 0, 1);`,
    { eval: true, workerData: [stop, progress] },
  );
  await assert.rejects(job(stop, progress), (error) => error.cancelled === true);
  await watcher.terminate();
});

test('bake() works in two workers at once while the main thread bakes too; the exports refuse in a worker', async () => {
  const script = `
    const { parentPort } = require('node:worker_threads');
    const g = require(${JSON.stringify(root)});
    g.bake(undefined, { size: 64, levels: 3 }).then((r) => {
      let prefilterError = '';
      try { g.prefilter; } catch (error) { prefilterError = error.message; }
      parentPort.postMessage({ sh: Array.from(r.sh.radiance), level: Array.from(r.levels[2].data), prefilterError });
    });`;
  const inWorker = () =>
    new Promise((resolve, reject) => {
      const worker = new Worker(script, { eval: true });
      worker.once('message', resolve);
      worker.once('error', reject);
    });
  const [first, second, main] = await Promise.all([inWorker(), inWorker(), g.bake(undefined, { size: 64, levels: 3 })]);
  for (const worker of [first, second]) {
    assert.deepEqual(worker.sh, Array.from(main.sh.radiance));
    assert.deepEqual(worker.level, Array.from(main.levels[2].data));
    assert.match(worker.prefilterError, /prefilter\(\) runs on the main thread only; in a worker, use bake\(\)/);
  }
});

test('readPanorama returns the panorama of a file', async () => {
  const { writeHdr } = require('./support/hdr');
  const file = path.join(tempDir(), 'two.hdr');
  fs.writeFileSync(file, writeHdr(8, 4, new Float32Array(8 * 4 * 3).fill(2)));
  const panorama = await g.readPanorama(file);
  assert.deepEqual([panorama.width, panorama.height, panorama.data.length], [8, 4, 96]);
  assert.ok(panorama.data.every((v) => v === 2));
  await assert.rejects(g.readPanorama(path.join(path.dirname(file), 'none.hdr')), /none\.hdr: no such file$/);
});

test('the engine stays loaded when the one worker that loaded it exits: its pooled threads keep their code', {
  skip: process.platform === 'linux' ? false : 'reads /proc/self/maps',
}, () => {
  const script = `
      const fs = require('node:fs');
      const { Worker } = require('node:worker_threads');
      const file = fs.realpathSync(require(${JSON.stringify(path.join(root, 'lib', 'native'))}).locate('engine'));
      const body = 'require(' + JSON.stringify(${JSON.stringify(root)}) + ').bake(undefined, { size: 16, levels: 2 })';
      new Worker(body, { eval: true }).on('exit', () => {
        const mapped = fs.readFileSync('/proc/self/maps', 'utf8').includes(file);
        process.stdout.write(mapped ? 'mapped' : 'unmapped');
      });`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, 'mapped');
});

test("a caller's map shrunk, transferred or written into during bake() reaches nothing: the bake works on its own copy", async () => {
  const [w, h] = [64, 32];
  const values = new Float32Array(w * h * 3);
  g.test1(values, w, h);
  const expected = await g.bake({ width: w, height: h, data: values }, { size: 16, levels: 2 });
  for (const takeAway of [
    (memory) => memory.resize(0),
    (memory) => structuredClone(memory, { transfer: [memory] }),
    (memory) => new Float32Array(memory).fill(Number.NaN),
  ]) {
    const memory = new ArrayBuffer(values.byteLength, { maxByteLength: values.byteLength });
    new Float32Array(memory).set(values);
    let reports = 0;
    // Once the bake has begun, and again while its job runs.
    const onProgress = () => {
      reports++;
      if (reports === 1 || reports === 3) takeAway(memory);
    };
    const result = await g.bake(
      { width: w, height: h, data: new Float32Array(memory) },
      { size: 16, levels: 2, onProgress },
    );
    assert.deepEqual(result.levels[1].faces, expected.levels[1].faces, String(takeAway));
  }
});

test('an output detached or shrunk while the engine writes it: the call rejects and writes nothing', async () => {
  for (const takeAway of [
    (memory) => memory.resize(W * H * 12 - 4),
    (memory) => structuredClone(memory, { transfer: [memory] }),
  ]) {
    const memory = new ArrayBuffer(W * H * 12, { maxByteLength: W * H * 12 });
    const call = engine().test1(new Float32Array(memory), W, H);
    takeAway(memory);
    await assert.rejects(
      call,
      /argument 0 was detached or shrunk while the operation ran; nothing was written into it/,
    );
  }
  // Shrunk and grown back before it is done: it holds the texels again, and gets them.
  const memory = new ArrayBuffer(W * H * 12, { maxByteLength: W * H * 12 });
  const call = engine().test1(new Float32Array(memory), W, H);
  memory.resize(0);
  memory.resize(W * H * 12);
  await call;
  const expected = new Float32Array(W * H * 3);
  g.test1(expected, W, H);
  assert.deepEqual(new Float32Array(memory), expected);
});

test('copy and bytes, the two calls answered at once, refuse what they cannot take', () => {
  const e = engine();
  const texels = new Float32Array([1, 2, 3, 4, 5, 6]);
  const copied = e.copy(texels, false);
  assert.deepEqual([...copied.data], [...texels]);
  assert.notEqual(copied.data.buffer, texels.buffer);
  assert.equal(e.bytes(0).length, 0);
  assert.equal(e.bytes(4097).length, 4097);
  for (const [call, args] of [
    ['copy', [new Float32Array(4), false]],
    ['copy', [texels, 'yes']],
    ['copy', [new Uint8Array(6), false]],
    ['copy', [texels]],
    ['bytes', [-1]],
    ['bytes', [1.5]],
    ['bytes', ['8']],
    ['bytes', [2 ** 60]],
    ['bytes', []],
  ])
    assert.throws(() => e[call](...args), TypeError, `${call}(${args.map(String)})`);
});

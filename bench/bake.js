'use strict';
// The bake phase by phase: decoding a 1024 x 512 .hdr panorama, then each
// step of a default bake of it into a temporary folder (each kernel, each
// encoder, the writing), timed from the bake's own progress reports; then
// the latencies a server cares about: the longest the event loop waited
// during a bake, and how soon an abort mid-level rejects.
//   node bench/bake.js [--size N] [--runs N] [--exact]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const g = require('..');
const { encodeHdr } = require('../lib/hdr');

const option = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) : fallback;
};

// A 1024 x 512 panorama: the test environment with some texture on it.
async function panoramaFile(dir) {
  const [width, height] = [1024, 512];
  const data = new Float32Array(width * height * 3);
  g.test1(data, width, height);
  for (let i = 0; i < data.length; i++) data[i] += ((i * 2654435761) % 1000) / 1000;
  const file = path.join(dir, 'panorama.hdr');
  fs.writeFileSync(file, await encodeHdr(width, height, data));
  return file;
}

// The kind of a step, from its label: what the table groups by.
const phaseOf = (label) =>
  label
    .replace(/ \(.*\)$/, '')
    .replace(/ \d+ x \d+$/, '')
    .replace(/ into .*$/, ' into DIR');

async function timedBake(file, dir, size, exact) {
  const phases = new Map();
  let label = null;
  let since = 0;
  const close = (now) => {
    if (label !== null) phases.set(phaseOf(label), (phases.get(phaseOf(label)) ?? 0) + now - since);
  };
  const start = performance.now();
  let t = performance.now();
  await g.readPanorama(file);
  const decode = performance.now() - t;
  t = performance.now();
  await g.bake(file, {
    out: path.join(dir, 'out'),
    force: true,
    size,
    exact,
    onProgress: (p) => {
      if (p.label === label) return;
      const now = performance.now();
      close(now);
      label = p.step < p.steps ? p.label : null;
      since = now;
    },
  });
  return { decode, phases, total: performance.now() - start, bake: performance.now() - t };
}

// The longest gap between the ticks of a 10 ms timer during a bake, and
// the time from abort() in the first specular level to the rejection.
async function latencies(file, dir, size) {
  let last = performance.now();
  let longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 10);
  await g.bake(file, { out: path.join(dir, 'out'), force: true, size });
  clearInterval(timer);
  const controller = new AbortController();
  let abortedAt = 0;
  const baking = g.bake(file, {
    size,
    signal: controller.signal,
    onProgress: ({ label }) => {
      if (!abortedAt && label.startsWith('specular level 1')) {
        abortedAt = performance.now();
        controller.abort();
      }
    },
  });
  await baking.catch(() => {});
  return { longest, abort: performance.now() - abortedAt };
}

async function main() {
  const size = option('--size', undefined);
  const runs = option('--runs', 3);
  const exact = process.argv.includes('--exact');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glowsift-bench-'));
  const file = await panoramaFile(dir);
  await timedBake(file, dir, size, exact); // warm-up
  const all = [];
  for (let k = 0; k < runs; k++) all.push(await timedBake(file, dir, size, exact));
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(
    `${exact ? 'exact' : 'default'} bake of a 1024 x 512 .hdr at --size ${size ?? 'default'}, ${os.availableParallelism()} cores, median of ${runs} (ms):`,
  );
  console.log(
    `  ${'decode (readPanorama)'.padEnd(34)} ${median(all.map((r) => r.decode))
      .toFixed(1)
      .padStart(8)}`,
  );
  for (const phase of all[0].phases.keys())
    console.log(
      `  ${phase.padEnd(34)} ${median(all.map((r) => r.phases.get(phase)))
        .toFixed(1)
        .padStart(8)}`,
    );
  console.log(
    `  ${'bake(), file to files'.padEnd(34)} ${median(all.map((r) => r.bake))
      .toFixed(1)
      .padStart(8)}`,
  );
  const { longest, abort } = await latencies(file, dir, size);
  console.log(`  ${'longest event-loop gap'.padEnd(34)} ${longest.toFixed(1).padStart(8)}`);
  console.log(`  ${'abort() to rejection'.padEnd(34)} ${abort.toFixed(1).padStart(8)}`);
  fs.rmSync(dir, { recursive: true, force: true });
}

main();

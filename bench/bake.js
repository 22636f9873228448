'use strict';
// A bake phase by phase and the latencies a server cares about: a
// default bake of a WIDTH x WIDTH/2 .hdr panorama (the test environment
// with some texture on it) into a temporary folder, with each step of the
// engine's job timed by the job itself and each file written after it timed
// from the progress reports; the longest the event loop waited during a
// bake, how soon the first progress report came, and how soon an abort in
// the first specular level rejects.
//   node bench/bake.js [--width W] [--size N] [--runs N] [--exact] [--exr] [--suns] [--split-sun] [--no-out]
//                      [--format F] [--root DIR] [--json]
// --suns puts eight suns half a degree across in the sky (each a compact
// source the bake adds back, or with --split-sun hands over as a light);
// --no-out bakes without files. --root bakes with another tree's build
// (bench/run.js pairs a baseline's runs with the current ones that way);
// --json prints each run's figures as one JSON line instead of the table.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { option, textOption, texturedSky, watchEventLoop } = require('./support');

const root = path.resolve(textOption('--root', path.join(__dirname, '..')));
const g = require(root);
// Where the tree keeps its .hdr writer (older trees at lib/formats/hdr.js).
const formats = path.join(root, 'lib', 'formats');
const { encodeHdr } = require(path.join(fs.existsSync(formats) ? formats : path.join(root, 'lib'), 'hdr'));
const { writeExr } = require('../test/support/exr');

// Eight suns: unit directions, each 0.27 degrees in radius at 2e4.
const SUNS = [
  [0.3, 0.5, 0.8],
  [-0.6, 0.2, 0.3],
  [0.1, 0.9, -0.2],
  [-0.2, 0.1, -0.9],
  [0.7, -0.1, -0.5],
  [-0.8, 0.4, -0.3],
  [0.2, 0.05, 0.95],
  [0.5, 0.7, 0.1],
].map((d) => d.map((c) => c / Math.hypot(...d)));

function addSuns(data, width, height) {
  const inside = Math.cos((0.27 * Math.PI) / 180);
  for (let y = 0; y < height; y++) {
    const t = (Math.PI * (y + 0.5)) / height;
    for (let x = 0; x < width; x++) {
      const p = 2 * Math.PI * ((x + 0.5) / width - 0.5);
      const d = [Math.sin(t) * Math.cos(p), Math.cos(t), Math.sin(t) * Math.sin(p)];
      if (SUNS.some((s) => s[0] * d[0] + s[1] * d[1] + s[2] * d[2] > inside))
        data.fill(2e4, 3 * (y * width + x), 3 * (y * width + x) + 3);
    }
  }
}

// The panorama as a .hdr, or as an uncompressed float OpenEXR file.
async function panoramaFile(dir, width, exr) {
  const height = width / 2;
  const data = texturedSky(g, width);
  if (process.argv.includes('--suns')) addSuns(data, width, height);
  const file = path.join(dir, exr ? 'panorama.exr' : 'panorama.hdr');
  fs.writeFileSync(file, exr ? writeExr(width, height, data) : await encodeHdr(width, height, data));
  return file;
}

// The kind of a step, from its label: what the table groups by. A shared
// pass keeps the name of every level it filters.
const phaseOf = (label) =>
  label
    .replace(/ \(roughness [\d.]+\)/g, '')
    .replace(/ \d+ x \d+$/, '')
    .replace(/ into .*$/, ' into DIR');

// One bake: its phases (ms), its total, the longest gap between the ticks
// of a 5 ms timer and the time to the first progress report.
async function timedBake(file, dir, size, exact) {
  const phases = new Map();
  const add = (label, ms) => phases.set(phaseOf(label), (phases.get(phaseOf(label)) ?? 0) + ms);
  let writing = null;
  let since = 0;
  let first = 0;
  const loop = watchEventLoop(5);
  const start = performance.now();
  const result = await g.bake(file, {
    out: process.argv.includes('--no-out') ? undefined : path.join(dir, 'out'),
    force: true,
    size,
    exact,
    splitSun: process.argv.includes('--split-sun'),
    format: textOption('--format', undefined),
    onProgress: (p) => {
      const now = performance.now();
      first ||= now - start;
      // The files are written step by step after the job: timed from here.
      if (p.label === writing) return;
      if (writing !== null) add(writing, now - since);
      writing = p.label.startsWith('write') ? p.label : null;
      since = now;
    },
  });
  const total = performance.now() - start;
  const longest = loop.stop();
  for (const { label, ms } of result.timings ?? []) add(label, ms);
  const timed = [...phases.values()].reduce((a, b) => a + b, 0);
  add('decode, hand-over and set-up', Math.max(0, total - timed));
  return { phases, total, longest, first };
}

// The time from abort() in the first specular level to the rejection.
async function abortLatency(file, size) {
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
  return performance.now() - abortedAt;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const row = (label, ms) => console.log(`  ${label.padEnd(34)} ${ms.toFixed(1).padStart(8)}`);

async function main() {
  const width = option('--width', 1024);
  const size = option('--size', undefined);
  const runs = option('--runs', 3);
  const exact = process.argv.includes('--exact');
  const exr = process.argv.includes('--exr');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glowsift-bench-'));
  try {
    const file = await panoramaFile(dir, width, exr);
    await timedBake(file, dir, size, exact); // warm-up
    const all = [];
    for (let k = 0; k < runs; k++) all.push(await timedBake(file, dir, size, exact));
    if (process.argv.includes('--json')) {
      for (const r of all) console.log(JSON.stringify({ ...r, phases: Object.fromEntries(r.phases) }));
      return;
    }
    console.log(
      `${exact ? 'exact' : 'default'} bake of a ${width} x ${width / 2} ${exr ? '.exr' : '.hdr'} at --size ${size ?? 'default'}, ${os.availableParallelism()} cores, median of ${runs} (ms):`,
    );
    for (const phase of all[0].phases.keys()) row(phase, median(all.map((r) => r.phases.get(phase) ?? 0)));
    row('bake(), file to files', median(all.map((r) => r.total)));
    row('longest event-loop gap', median(all.map((r) => r.longest)));
    row('first progress report', median(all.map((r) => r.first)));
    row('abort() to rejection', await abortLatency(file, size));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main();

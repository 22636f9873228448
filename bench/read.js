'use strict';
// Reading a panorama, paired: the same textured map as a .hdr, an
// uncompressed OpenEXR file and a ZIP one (three's exporter writes it),
// and as a caller's Float32Array (which bake() copies at once, its NaNs
// and infinities counted on the way), taken in turn, round after round, so
// that each one's median meets the same machine; with the longest the
// event loop waited during each.
//   node bench/read.js [--width W] [--runs N]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const g = require('..');
const { decodeOffThread } = require('../lib/input/decode');
const { loadInput } = require('../lib/input/input');
const { encodeHdr } = require('../lib/formats/hdr');
const { MOST_TEXELS } = require('../lib/input/limits');
const { exportedExr, writeExr } = require('../test/support/exr');
const { option, watchEventLoop } = require('./support');

// Milliseconds `read()` takes, and the longest event-loop gap meanwhile.
async function timed(read) {
  const loop = watchEventLoop(1);
  const start = performance.now();
  await read();
  const ms = performance.now() - start;
  return { ms, gap: loop.stop() };
}

async function main() {
  const width = option('--width', 1024);
  const runs = option('--runs', 9);
  const height = width / 2;
  const data = new Float32Array(width * height * 3);
  g.test1(data, width, height);
  for (let i = 0; i < data.length; i++) data[i] *= 0.5 + ((i * 2654435761) % 1000) / 1000;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glowsift-read-'));
  try {
    const files = {
      '.hdr': await encodeHdr(width, height, data),
      '.exr, uncompressed float': writeExr(width, height, data),
      '.exr, ZIP half': await exportedExr(width, height, data, { half: true, compression: 3 }),
    };
    const readers = Object.keys(files).map((name, k) => {
      const file = path.join(dir, `map${k}`);
      fs.writeFileSync(file, files[name]);
      return () => decodeOffThread(file, { maxTexels: MOST_TEXELS });
    });
    const names = [...Object.keys(files), "a caller's Float32Array"];
    readers.push(() => loadInput({ width, height, data }));
    const times = readers.map(() => []);
    for (let round = 0; round <= runs; round++) {
      for (let k = 0; k < readers.length; k++) {
        const figures = await timed(readers[k]);
        if (round > 0) times[k].push(figures);
      }
    }
    const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
    const hdr = median(times[0].map((t) => t.ms));
    console.log(
      `read a ${width} x ${height} map, ${os.availableParallelism()} cores, medians of ${runs} paired rounds:`,
    );
    names.forEach((name, k) => {
      const ms = median(times[k].map((t) => t.ms));
      const gap = Math.max(...times[k].map((t) => t.gap));
      console.log(
        `  ${name.padEnd(26)} ${ms.toFixed(1).padStart(8)} ms  ${(ms / hdr).toFixed(2)}x the .hdr  longest event-loop gap ${gap.toFixed(1)} ms`,
      );
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main();

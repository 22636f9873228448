'use strict';
// Reading a panorama, paired: the same textured map as a .hdr, an
// uncompressed OpenEXR file and a ZIP one (three's exporter writes it),
// read in turn, round after round, so that each file's median meets the
// same machine; with the longest the event loop waited during each read.
//   node bench/read.js [--width W] [--runs N]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const g = require('..');
const { decodeOffThread } = require('../lib/decode');
const { encodeHdr } = require('../lib/hdr');
const { writeExr } = require('../test/support/exr');

const option = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) : fallback;
};

async function zipExr(width, height, data) {
  const THREE = await import('three');
  const { EXRExporter } = await import('three/examples/jsm/exporters/EXRExporter.js');
  // The exporter takes RGBA rows bottom first.
  const rgba = new Float32Array(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      rgba.set([...data.subarray((y * width + x) * 3, (y * width + x) * 3 + 3), 1], ((height - 1 - y) * width + x) * 4);
  const texture = new THREE.DataTexture(rgba, width, height, THREE.RGBAFormat, THREE.FloatType);
  return Buffer.from(await new EXRExporter().parse(texture, { type: THREE.HalfFloatType, compression: 3 }));
}

// Milliseconds to read `file`, and the longest event-loop gap meanwhile.
async function timedRead(file) {
  let last = performance.now();
  let gap = 0;
  const tick = setInterval(() => {
    const now = performance.now();
    gap = Math.max(gap, now - last);
    last = now;
  }, 1);
  const start = performance.now();
  await decodeOffThread(file, { maxTexels: 2 ** 31 });
  const ms = performance.now() - start;
  clearInterval(tick);
  return { ms, gap };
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
      '.exr, ZIP half': await zipExr(width, height, data),
    };
    const paths = Object.keys(files).map((name, k) => {
      const file = path.join(dir, `map${k}`);
      fs.writeFileSync(file, files[name]);
      return file;
    });
    const times = paths.map(() => []);
    for (let round = 0; round <= runs; round++) {
      for (let k = 0; k < paths.length; k++) {
        const timed = await timedRead(paths[k]);
        if (round > 0) times[k].push(timed);
      }
    }
    const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
    const hdr = median(times[0].map((t) => t.ms));
    console.log(
      `read a ${width} x ${height} map, ${os.availableParallelism()} cores, medians of ${runs} paired rounds:`,
    );
    Object.keys(files).forEach((name, k) => {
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

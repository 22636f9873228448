'use strict';
// Child of bench/run.js: loads one build of the module, times one operation
// `runs` times and reports the seconds of each run as JSON on fd 3. The
// module's own progress lines go to stdout, which the parent discards.
const fs = require('node:fs');

const [modulePath, op, runs] = [process.argv[2], process.argv[3], Number(process.argv[4])];
const g = require(modulePath);
const { texturedSky } = require('./support');

const map = (width) => texturedSky(g, width);

const OPS = {
  prefilter() {
    const input = map(256),
      output = new Float32Array(input.length);
    return () => g.prefilter(input, 256, 128, 0.5, output);
  },
  // Roughness 0, where the 1024 samples of a texel repeat a few directions.
  prefilterSmooth() {
    const input = map(256),
      output = new Float32Array(input.length);
    return () => g.prefilter(input, 256, 128, 0, output);
  },
  prefilterDiff() {
    const input = map(128),
      output = new Float32Array(input.length);
    return () => g.prefilterDiff(input, 128, 64, output);
  },
  getCubmap() {
    const input = map(512),
      face = new Float32Array(1024 * 1024 * 3);
    return () => {
      for (let dir = 0; dir < 6; dir++) g.getCubmap(input, 512, 256, dir, face);
    };
  },
  calcSH9() {
    const source = map(1024),
      work = new Float32Array(source.length);
    const coefficients = new Float32Array(27),
      matrices = new Float32Array(48);
    return () => {
      work.set(source);
      g.calcSH9(work, 1024, 512, coefficients, matrices);
    };
  },
  nextlevel() {
    const input = map(2048),
      output = new Float32Array(input.length / 4);
    return () => g.nextlevel(input, 2048, 1024, output);
  },
  test1() {
    const output = new Float32Array(2048 * 1024 * 3);
    return () => g.test1(output, 2048, 1024);
  },
};

const run = OPS[op]();
run(); // warm-up: pool start, page faults
const seconds = [];
for (let i = 0; i < runs; i++) {
  const start = process.hrtime.bigint();
  run();
  seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
}
fs.writeSync(3, JSON.stringify(seconds));

'use strict';
// What the benchmark scripts share.

// The number after `--name` on the command line, or `fallback`.
function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) : fallback;
}

// The text after `--name` on the command line, or `fallback`.
function textOption(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
}

// The bench's sky: module `g`'s test environment, width x width / 2, with
// texture at the scale of a texel on it (RGB floats).
function texturedSky(g, width) {
  const height = width / 2;
  const data = new Float32Array(width * height * 3);
  g.test1(data, width, height);
  for (let i = 0; i < data.length; i++) data[i] += ((i * 2654435761) % 1000) / 1000;
  return data;
}

// The longest the event loop waited between the ticks of a `ms` timer,
// from now until stop(), which returns it in milliseconds.
function watchEventLoop(ms) {
  let last = performance.now();
  let longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, ms);
  return {
    // The wait up to now counts too: a loop blocked until the end has no tick after it.
    stop() {
      clearInterval(timer);
      return Math.max(longest, performance.now() - last);
    },
  };
}

module.exports = { option, textOption, texturedSky, watchEventLoop };

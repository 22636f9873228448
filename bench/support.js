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
    stop() {
      clearInterval(timer);
      return longest;
    },
  };
}

module.exports = { option, textOption, watchEventLoop };

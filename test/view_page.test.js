'use strict';
// The view page's own arithmetic, in node: its half floats (for float
// textures a GPU cannot filter) against the nearest half to each value,
// found by search over every half.
const test = require('node:test');
const assert = require('node:assert/strict');
const { halfValue } = require('./support/basis');

// The bit patterns of every finite half from 0 up, and the infinity that
// stands where 65536 would be, in order of value.
const PATTERNS = Array.from({ length: 0x7c01 }, (_, h) => h);
const orderedValue = (h) => (h === 0x7c00 ? 65536 : halfValue(h));

// The nearest half to v >= 0, ties to the even pattern.
function nearestHalf(v) {
  let low = 0;
  let high = PATTERNS.length - 1;
  if (v >= orderedValue(high)) return 0x7c00;
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    if (orderedValue(middle) <= v) low = middle;
    else high = middle;
  }
  const [below, above] = [v - orderedValue(low), orderedValue(high) - v];
  if (below !== above) return below < above ? low : high;
  return low % 2 === 0 ? low : high;
}

test('the page rounds floats to the nearest half, ties to even, through the subnormals and to the infinity', async () => {
  const { toHalf } = await import('../lib/view/half.mjs');
  const values = [0, 65504, 65519.99, 65520, 70000, 2 ** -24, 2 ** -25, 3 * 2 ** -26, 2 ** -14, 2 ** -14 - 2 ** -25];
  // Every exact tie between neighbours (a float holds each), and a float either side of it.
  for (let h = 0; h < 0x7bff; h += 97) {
    const tie = (orderedValue(h) + orderedValue(h + 1)) / 2;
    values.push(tie, Math.fround(tie * (1 + 2 ** -20)), Math.fround(tie * (1 - 2 ** -20)));
  }
  let seed = 1;
  for (let k = 0; k < 2000; k++) {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    values.push(Math.fround(2 ** ((seed / 2 ** 31) * 42 - 26)));
  }
  for (const v of values.map(Math.fround)) {
    assert.equal(toHalf(v), nearestHalf(v), `${v}`);
    assert.equal(toHalf(-v), 0x8000 | nearestHalf(v), `-${v}`);
  }
  assert.equal(toHalf(Number.NaN) & 0x7c00, 0x7c00);
  assert.ok(toHalf(Number.NaN) & 0x3ff, 'NaN stays NaN');
});

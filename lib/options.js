'use strict';
// The bake's options, checked once where they enter: every problem is one
// line naming the option.
const { BakeError } = require('./errors');
const { MOST_TEXELS } = require('./limits');

const DEFAULTS = {
  levels: 6,
  samples: 512,
  irradianceSize: 64,
  format: 'rgba16f',
  maxTexels: 2 ** 28,
  force: false,
  repair: false,
  exact: false,
  splitSun: false,
};
// --size: the cube's face size; with --exact, the working lat-long width.
const SIZE = { cube: 256, exact: 512 };
// The texels of specular.ktx2 and irradiance.ktx2, in the engine's order.
const FORMATS = ['rgba16f', 'rgba32f', 'rgb9e5', 'r11g11b10'];

function wholeNumber(name, value, min, max) {
  if (!Number.isInteger(value) || value < min || value > max)
    throw new BakeError(`--${name}: expected a whole number from ${min} to ${max}, got ${value}`);
}

// The options with their defaults, or a BakeError for the first bad one.
function checkOptions(given = {}) {
  if (given === null || typeof given !== 'object')
    throw new BakeError(`options: expected an object, got ${String(given)}`);
  const o = { ...DEFAULTS, ...Object.fromEntries(Object.entries(given).filter(([, v]) => v !== undefined)) };
  if (typeof o.exact !== 'boolean') throw new BakeError(`--exact: expected true or false, got ${o.exact}`);
  o.size ??= o.exact ? SIZE.exact : SIZE.cube;
  wholeNumber('levels', o.levels, 1, 16);
  if (o.exact) {
    wholeNumber('size', o.size, 2, 1 << 15);
  } else if (
    !(
      Number.isInteger(o.size) &&
      o.size >= 1 &&
      o.size <= 4096 &&
      (o.size & (o.size - 1)) === 0 &&
      o.size >> (o.levels - 1) >= 1
    )
  ) {
    throw new BakeError(
      `--size: expected a power of two from 1 to 4096 that --levels ${o.levels} can halve ${o.levels - 1} times, got ${o.size}`,
    );
  }
  wholeNumber('samples', o.samples, 1, 1 << 16);
  wholeNumber('irradiance-size', o.irradianceSize, 2, 1 << 15);
  wholeNumber('max-texels', o.maxTexels, 1, MOST_TEXELS);
  for (const [name, flag] of [
    ['force', o.force],
    ['repair', o.repair],
    ['split-sun', o.splitSun],
  ])
    if (typeof flag !== 'boolean') throw new BakeError(`--${name}: expected true or false, got ${flag}`);
  if (o.exact && o.splitSun)
    throw new BakeError("--split-sun: the exact bake keeps the exports' numbers; split the default bake instead");
  if (!FORMATS.includes(o.format))
    throw new BakeError(`--format: expected ${FORMATS.slice(0, -1).join(', ')} or ${FORMATS.at(-1)}, got ${o.format}`);
  if (o.out !== undefined && (typeof o.out !== 'string' || o.out === ''))
    throw new BakeError(`--out: expected a folder path, got ${o.out === '' ? 'an empty one' : String(o.out)}`);
  if (o.onProgress !== undefined && typeof o.onProgress !== 'function')
    throw new BakeError('onProgress: expected a function');
  if (o.signal !== undefined && !(o.signal instanceof AbortSignal))
    throw new BakeError('signal: expected an AbortSignal');
  return o;
}

module.exports = { checkOptions, DEFAULTS, SIZE, FORMATS };

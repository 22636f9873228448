'use strict';
// The whole bake, built from the six exports: a lat-long map in, a specular
// chain, an irradiance map, SH9 coefficients and matrices and cube faces out,
// and, with `out`, every file an engine needs written into a folder.
const g = require('./native');
const { BakeError } = require('./errors');
const { writeBake } = require('./output');

const DEFAULTS = { size: 512, levels: 6, irradianceSize: 64, format: 'rgba16f' };
const FORMAT_NAMES = ['rgba16f', 'rgba32f'];
const CUBE_SIZES = [8, 16, 32, 64, 128, 256, 512, 1024];

// Rough cost of each export per unit of work, so that the progress of a whole
// bake moves with time: nanoseconds per texel (prefilter, getCubmap, calcSH9,
// nextlevel) or per texel pair (prefilterDiff), on one thread.
const COST = { nextlevel: 1, prefilter: 40000, prefilterDiff: 0.5, calcSH9: 25, getCubmap: 40 };

function options(given = {}) {
  const o = { ...DEFAULTS, ...Object.fromEntries(Object.entries(given).filter(([, v]) => v !== undefined)) };
  const whole = (name, value, min, max) => {
    if (!Number.isInteger(value) || value < min || value > max)
      throw new BakeError(`--${name}: expected a whole number from ${min} to ${max}, got ${value}`);
  };
  whole('size', o.size, 2, 1 << 15);
  whole('levels', o.levels, 1, 16);
  whole('irradiance-size', o.irradianceSize, 2, 1 << 15);
  if (!FORMAT_NAMES.includes(o.format)) throw new BakeError(`--format: expected ${FORMAT_NAMES.join(' or ')}, got ${o.format}`);
  return o;
}

function checkLatLong(width, height, name) {
  if (!(Number.isInteger(width) && Number.isInteger(height) && width > 0 && height > 0 && width === 2 * height))
    throw new BakeError(`${name}: a lat-long map must be twice as wide as it is high; got ${width} x ${height}`);
}

// The next smaller map; plan() has checked that nextlevel accepts it.
function halve(map) {
  const { width, height } = map;
  const out = { width: width / 2, height: Math.max(1, height / 2) };
  out.data = new Float32Array(out.width * out.height * 3);
  g.nextlevel(map.data, width, height, out.data);
  return out;
}

const faceSizeOf = (map) => (CUBE_SIZES.includes(map.width / 4) ? map.width / 4 : 0);

// The maps the bake will make, each a step with its cost, checked before any
// work: a map nextlevel would refuse to halve is refused here, with the option
// that asked for it.
function plan(width, height, o, source) {
  const steps = [];
  const step = (name, label, cost, rows = 0) => steps.push({ name, label, cost, rows });
  const halving = (s, why) => {
    if (s.width % 2 !== 0 || (s.height > 1 && s.height % 2 !== 0))
      throw new BakeError(`${why}: cannot halve ${s.width} x ${s.height}, a side is odd`);
    return { width: s.width / 2, height: Math.max(1, s.height / 2) };
  };
  let working = { width, height };
  while (working.width > o.size) {
    const cost = COST.nextlevel * working.width * working.height;
    working = halving(working, `${source} to --size ${o.size}`);
    step('nextlevel', `halve to ${working.width} x ${working.height}`, cost);
  }
  const levels = [];
  let s = working;
  for (let k = 0; k < o.levels; k++) {
    if (k > 0) {
      const cost = COST.nextlevel * s.width * s.height;
      s = halving(s, `--levels ${o.levels}: level ${k}`);
      step('nextlevel', `halve to ${s.width} x ${s.height}`, cost);
    }
    const roughness = o.levels > 1 ? k / (o.levels - 1) : 0;
    step('prefilter', `specular level ${k} (roughness ${roughness.toFixed(2)})`, COST.prefilter * s.width * s.height, s.height);
    levels.push({ level: k, roughness, ...s });
  }
  let small = working;
  while (small.width > o.irradianceSize) small = halving(small, `--irradiance-size ${o.irradianceSize}`);
  step('prefilterDiff', `irradiance ${small.width} x ${small.height}`, COST.prefilterDiff * (small.width * small.height) ** 2, small.height);
  step('calcSH9', 'spherical harmonics', COST.calcSH9 * working.width * working.height);
  for (const level of levels) {
    const size = faceSizeOf(level);
    if (size) step('getCubmap', `cube faces of level ${level.level} (${size} x ${size})`, COST.getCubmap * 6 * size * size);
  }
  if (faceSizeOf(small)) step('getCubmap', 'irradiance cube faces', COST.getCubmap * 6 * faceSizeOf(small) ** 2);
  return steps;
}

// Everything bake() would refuse about a width x height input, refused now.
function checkBake(width, height, given = {}) {
  const o = options(given);
  const source = given.source ?? 'map';
  checkLatLong(width, height, source);
  return { o, source, steps: plan(width, height, o, source) };
}

function cubeFaces(map, size) {
  return Array.from({ length: 6 }, (_, dir) => {
    const face = new Float32Array(size * size * 3);
    g.getCubmap(map.data, map.width, map.height, dir, face);
    return face;
  });
}

// Bakes a width x height lat-long map (Float32Array RGB, row 0 at +Y).
// options: size, levels, irradianceSize, format, out (a folder to write
// into), source (the input's name for the manifest), onStep(step).
async function bake(map, width, height, given = {}) {
  const { o, source, steps } = checkBake(width, height, given);
  if (!(map instanceof Float32Array) || map.length < width * height * 3)
    throw new BakeError(`${source}: expected a Float32Array of ${width * height * 3} floats`);
  let next = 0;
  const begin = () => given.onStep?.({ index: next, count: steps.length, steps, ...steps[next++] });

  let working = { width, height, data: map };
  while (working.width > o.size) {
    begin();
    working = halve(working);
  }
  const levels = [];
  let unfiltered = working;
  for (let k = 0; k < o.levels; k++) {
    if (k > 0) {
      begin();
      unfiltered = halve(unfiltered);
    }
    begin();
    const roughness = o.levels > 1 ? k / (o.levels - 1) : 0;
    const data = new Float32Array(unfiltered.data.length);
    g.prefilter(unfiltered.data, unfiltered.width, unfiltered.height, roughness, data);
    levels.push({ level: k, roughness, width: unfiltered.width, height: unfiltered.height, data, unfiltered });
  }
  let small = working;
  while (small.width > o.irradianceSize) {
    const known = levels.find((l) => l.width === small.width / 2);
    small = known ? known.unfiltered : halve(small);
  }
  begin();
  const irradiance = { width: small.width, height: small.height, data: new Float32Array(small.data.length) };
  g.prefilterDiff(small.data, small.width, small.height, irradiance.data);

  begin();
  const reconstruction = { width: working.width, height: working.height, data: new Float32Array(working.data) };
  const coefficients = new Float32Array(27);
  const matrices = new Float32Array(48);
  g.calcSH9(reconstruction.data, working.width, working.height, coefficients, matrices);

  const cubeLevels = [];
  for (const level of levels) {
    const size = faceSizeOf(level);
    if (!size) continue;
    begin();
    cubeLevels.push({ level: level.level, roughness: level.roughness, size, faces: cubeFaces(level, size) });
  }
  let irradianceCube = null;
  if (faceSizeOf(irradiance)) {
    begin();
    irradianceCube = { size: faceSizeOf(irradiance), faces: cubeFaces(irradiance, faceSizeOf(irradiance)) };
  }
  const result = {
    input: { source, width, height },
    options: { size: o.size, levels: o.levels, irradianceSize: o.irradianceSize, format: o.format },
    working: { width: working.width, height: working.height, data: working.data },
    levels: levels.map(({ unfiltered: _, ...level }) => level),
    irradiance,
    sh: { coefficients, matrices, reconstruction },
    cubes: { specular: cubeLevels, irradiance: irradianceCube },
  };
  if (given.out) result.manifest = await writeBake(given.out, result);
  return result;
}

module.exports = { bake, checkBake, options, DEFAULTS };

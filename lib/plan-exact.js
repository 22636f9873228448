'use strict';
// The plan of a bake: one list of steps, each with a label, a cost that
// makes progress move with time, and its own work. Making the plan checks
// every size the bake will ask for, so a map that cannot be baked is refused
// before any work; running it runs each step's work in turn.
const { run } = require('./engine');
const { planDfg } = require('./dfg');
const { planSources } = require('./sources');
const { BakeError } = require('./errors');
const { faceSizeOf } = require('./ktx2');
const { planWriteExact } = require('./output-exact');

// Rough nanoseconds per unit of work on one thread: per texel (prefilter,
// getCubmap, calcSH9, nextlevel) or per texel pair (prefilterDiff).
const COST = { nextlevel: 1, prefilter: 40000, prefilterDiff: 0.5, calcSH9: 25, getCubmap: 40 };

function halved({ width, height }, why) {
  if (width % 2 !== 0 || (height > 1 && height % 2 !== 0))
    throw new BakeError(`${why}: cannot halve ${width} x ${height}, a side is odd`);
  return { width: width / 2, height: Math.max(1, height / 2) };
}

const emptyMap = ({ width, height }) => ({ width, height, data: new Float32Array(width * height * 3) });

// `map` { width, height, data }; `o` the checked options; `source` the input's
// name. Returns { steps, result }: result fills in as the steps run. With
// `o.out`, the steps end with encoding and writing the files.
function planExact(map, o, source) {
  const steps = [];
  const step = (label, cost, work, rows = 0) => steps.push({ label, cost, rows, work });
  const maps = new Map(); // width -> the unfiltered map of that width
  const halving = (from, why) => {
    const to = { ...halved(from, why), data: null };
    step(`halve to ${to.width} x ${to.height}`, COST.nextlevel * from.width * from.height, async (ctx) => {
      Object.assign(to, emptyMap(to));
      await run('nextlevel', [from.data, from.width, from.height, to.data], ctx);
    });
    maps.set(to.width, to);
    return to;
  };

  // The compact sources are listed as lights; the maps keep them, as the
  // exports' arithmetic makes them.
  const sources = planSources(step, map);
  let working = map;
  while (working.width > o.size) working = halving(working, `${source} to --size ${o.size}`);
  const result = {
    input: { source, width: map.width, height: map.height },
    options: { size: o.size, levels: o.levels, irradianceSize: o.irradianceSize, format: o.format, exact: true },
    working,
    levels: [],
    irradiance: null,
    sh: null,
    cubes: { specular: [], irradiance: null },
    dfg: null,
    get lights() {
      return sources.lights;
    },
  };

  let unfiltered = working;
  for (let k = 0; k < o.levels; k++) {
    if (k > 0) unfiltered = halving(unfiltered, `--levels ${o.levels}: level ${k}`);
    const roughness = o.levels > 1 ? k / (o.levels - 1) : 0;
    const level = { level: k, roughness, width: unfiltered.width, height: unfiltered.height, data: null };
    const from = unfiltered;
    step(
      `specular level ${k} (roughness ${roughness.toFixed(2)})`,
      COST.prefilter * level.width * level.height,
      async (ctx) => {
        level.data = new Float32Array(from.data.length);
        await run('prefilter', [from.data, from.width, from.height, roughness, level.data], ctx);
      },
      level.height,
    );
    result.levels.push(level);
  }

  let small = working;
  while (small.width > o.irradianceSize)
    small = maps.get(small.width / 2) ?? halving(small, `--irradiance-size ${o.irradianceSize}`);
  const irradiance = { width: small.width, height: small.height, data: null };
  step(
    `irradiance ${small.width} x ${small.height}`,
    COST.prefilterDiff * (small.width * small.height) ** 2,
    async (ctx) => {
      irradiance.data = new Float32Array(small.data.length);
      await run('prefilterDiff', [small.data, small.width, small.height, irradiance.data, 1], ctx);
    },
    small.height,
  );
  result.irradiance = irradiance;

  step('spherical harmonics', COST.calcSH9 * working.width * working.height, async (ctx) => {
    const reconstruction = { width: working.width, height: working.height, data: new Float32Array(working.data) };
    const coefficients = new Float32Array(27);
    const matrices = new Float32Array(48);
    await run('calcSH9', [reconstruction.data, working.width, working.height, coefficients, matrices], ctx);
    result.sh = { coefficients, matrices, reconstruction };
  });

  const cubeFaces = (of, size, label, keep) =>
    step(label, COST.getCubmap * 6 * size * size, async (ctx) => {
      const faces = Array.from({ length: 6 }, () => new Float32Array(size * size * 3));
      for (let dir = 0; dir < 6; dir++) await run('getCubmap', [of.data, of.width, of.height, dir, faces[dir]], ctx);
      keep(faces);
    });
  for (const level of result.levels) {
    const size = faceSizeOf(level.width);
    if (!size) continue;
    cubeFaces(level, size, `cube faces of level ${level.level} (${size} x ${size})`, (faces) =>
      result.cubes.specular.push({ level: level.level, roughness: level.roughness, size, faces }),
    );
  }
  const irradianceSize = faceSizeOf(irradiance.width);
  if (irradianceSize)
    cubeFaces(irradiance, irradianceSize, 'irradiance cube faces', (faces) => {
      result.cubes.irradiance = { size: irradianceSize, faces };
    });
  result.dfg = planDfg(step);
  if (o.out !== undefined) planWriteExact(o.out, result, step, map.repairs);
  return { steps, result };
}

module.exports = { planExact };

'use strict';
// The plan of the default bake: one job in the engine (csrc/bake/job.h)
// that finds the compact bright sources (the sun), resamples the rest into
// a cube and its mips, filters the GGX specular chain, projects SH9, sums
// the irradiance cube, adds each source back (unless split off as a light),
// takes the split-sum DFG table and the lat-long maps, and encodes the
// texels of every file; then, with `out`, the files written around them.
const { engine } = require('./native');
const { FORMATS } = require('./options');
const { jobStep } = require('./job');
const { planWriteCube } = require('./output-cube');

// The job's arguments after the panorama, in the engine's order.
const settingsOf = (o) => [
  o.size,
  o.levels,
  o.samples,
  FORMATS.indexOf(o.format),
  o.splitSun ? 1 : 0,
  o.out === undefined ? 0 : 1,
];

// A level of the result: its cube faces and its lat-long map.
const levelOf = (level, { size, roughness, faces, latLong }) => ({
  level,
  roughness,
  size,
  faces,
  width: 4 * size,
  height: 2 * size,
  data: latLong,
});

function planCube(map, o, source) {
  const settings = settingsOf(o);
  // The job's own steps, for progress: each with its label and cost.
  const parts = engine().bakeSteps(map.width, map.height, ...settings);
  const result = {
    input: { source, width: map.width, height: map.height },
    options: {
      size: o.size,
      levels: o.levels,
      samples: o.samples,
      format: o.format,
      exact: false,
      splitSun: o.splitSun,
    },
    // The split-sum table, the same for every bake: 128 x 128 (A, B).
    dfg: { size: 128, data: null },
  };
  const job = jobStep('bake', [map.data, map.width, map.height, ...settings], parts, result, (baked) => {
    const { size, faces, latLong } = baked.irradiance;
    Object.assign(result, {
      cube: { size: o.size, faces: baked.levels[0].faces },
      levels: baked.levels.map((level, k) => levelOf(k, level)),
      irradiance: { size, faces, width: 4 * size, height: 2 * size, data: latLong },
      sh: { radiance: baked.shRadiance, irradiance: baked.shIrradiance },
    });
  });
  const steps = [job.step];
  const step = (label, cost, work) => steps.push({ label, cost, rows: 0, work });
  if (o.out !== undefined) planWriteCube(o.out, result, step, map, job.texels);
  return { steps, result };
}

module.exports = { planCube };

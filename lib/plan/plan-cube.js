'use strict';
// The plan of the default bake: one job in the engine (csrc/bake/jobs/job.h)
// that finds the compact bright sources (the sun), resamples the rest into
// a cube and its mips, filters the GGX specular chain, projects SH9, sums
// the irradiance cube, adds each source back (unless split off as a light),
// takes the split-sum DFG table and the lat-long maps, and encodes the
// texels of every file; then, with `out`, the files written around them.
const path = require('node:path');
const { engine } = require('../native');
const { engineFormatOf, fileParts } = require('./options');
const { jobStep } = require('./job');
const { planWriteCube } = require('../output/output-cube');

// The job's settings, as the engine names them.
const settingsOf = (o) => ({
  size: o.size,
  levels: o.levels,
  samples: o.samples,
  format: engineFormatOf(o.format),
  splitSun: o.splitSun,
  ...fileParts(o),
});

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

// A face spans a quarter of the panorama's width: faces over twice that
// only interpolate the input, at four times the cost a doubling.
function sizeNotes({ width, height }, size) {
  const resolved = Math.max(1, Math.round(width / 4));
  if (size <= 2 * resolved) return [];
  return [
    `faces of ${size} texels: the ${width} x ${height} input resolves about ${resolved}, and faces over ${2 * resolved} add no detail to it`,
  ];
}

function planCube(map, o, source) {
  const settings = settingsOf(o);
  // The job's own steps, for progress: each with its label and cost.
  const parts = engine().bakeSteps(map.width, map.height, settings);
  const result = {
    input: { source: path.basename(source), width: map.width, height: map.height },
    options: {
      size: o.size,
      levels: o.levels,
      samples: o.samples,
      format: o.format,
      zstd: o.zstd,
      exact: false,
      splitSun: o.splitSun,
      targets: [...o.targets],
      babylonIrradiance: o.babylonIrradiance,
    },
    // The split-sum table, the same for every bake: 128 x 128 (A, B).
    dfg: { size: 128, data: null },
    notes: sizeNotes(map, o.size),
    warnings: [],
  };
  const job = jobStep('bake', [map.data, map.width, map.height, settings], parts, result, (baked) => {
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

'use strict';
// The plan of an exact bake: one job in the engine (csrc/bake/jobs/exact_job.h)
// that chains the six exports' operations as they always were: the input
// halved to the working size, each level prefiltered from its own halving,
// the irradiance, SH9 with its matrices and rebuild, the cube faces, the
// DFG table and the files' texels; then, with `out`, the files written
// around them. A halving that meets an odd side is refused before any work.
const path = require('node:path');
const { engine } = require('../native');
const { engineFormatOf, fileParts, specularRoughness } = require('./options');
const { problem } = require('../errors');
const { jobStep } = require('./job');
const { planWriteExact } = require('../output/output-exact');

// What the refusal of each halving names.
const CHAIN = {
  working: (o, source) => `${source} to --size ${o.size}`,
  level: (o, _, level) => `--levels ${o.levels}: level ${level}`,
  irradiance: (o) => `--irradiance-size ${o.irradianceSize}`,
};

// The six faces getCubmap makes, one array after another, as six arrays.
const facesOf = ({ size, faces }) =>
  Array.from({ length: 6 }, (_, dir) => faces.subarray(dir * size * size * 3, (dir + 1) * size * size * 3));

function planExact(map, o, source) {
  const { files, threeChain, babylonChain } = fileParts(o);
  const settings = {
    size: o.size,
    levels: o.levels,
    irradianceSize: o.irradianceSize,
    format: engineFormatOf(o.format),
    files,
    threeChain,
    babylonChain,
  };
  const planned = engine().exactSteps(map.width, map.height, settings);
  if (planned.odd) {
    const { chain, level, width, height } = planned.odd;
    throw problem('inputSize')`${CHAIN[chain](o, source, level)}: cannot halve ${width} x ${height}, a side is odd`;
  }
  const parts = planned.steps;
  const roughnessOf = (k) => specularRoughness(k, o.levels);
  // The maps' sizes are known now, their texels once the job has run.
  const result = {
    input: { source: path.basename(source), width: map.width, height: map.height },
    options: {
      size: o.size,
      levels: o.levels,
      irradianceSize: o.irradianceSize,
      format: o.format,
      zstd: o.zstd,
      exact: true,
      targets: [...o.targets],
      babylonIrradiance: o.babylonIrradiance,
    },
    working: { ...planned.working, data: null },
    levels: planned.levels.map((size, k) => ({ level: k, roughness: roughnessOf(k), ...size, data: null })),
    irradiance: { ...planned.irradiance, data: null },
    // The split-sum table, the same for every bake: 128 x 128 (A, B).
    dfg: { size: 128, data: null },
    notes: [],
    warnings: [],
  };
  const job = jobStep('bakeExact', [map.data, map.width, map.height, settings], parts, result, (baked) => {
    result.working.data = baked.working.data;
    baked.levels.forEach((level, k) => {
      result.levels[k].data = level.data;
    });
    result.irradiance.data = baked.irradiance.data;
    Object.assign(result, {
      sh: { coefficients: baked.coefficients, matrices: baked.matrices, reconstruction: baked.reconstruction },
      cubes: {
        specular: baked.specularCubes.map((cube) => ({
          level: cube.level,
          roughness: roughnessOf(cube.level),
          size: cube.size,
          faces: facesOf(cube),
        })),
        irradiance: baked.irradianceCube && { size: baked.irradianceCube.size, faces: facesOf(baked.irradianceCube) },
      },
    });
  });
  const steps = [job.step];
  const step = (label, cost, work) => steps.push({ label, cost, rows: 0, work });
  if (o.out !== undefined) planWriteExact(o.out, result, step, map.repairs, job.texels, planned.chainFace);
  return { steps, result };
}

module.exports = { planExact };

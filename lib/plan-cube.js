'use strict';
// The plan of the default bake, on the bake's own kernels: the compact
// bright sources (the sun) found and taken out of the panorama; the rest
// resampled once into a cube and its mip pyramid; a GGX specular chain
// filtered straight into cube faces with filtered importance sampling; SH9
// of the radiance and of the irradiance; an irradiance cube by brute-force
// cosine convolution; each source added back to every output from its own
// texels (unless split off as a light); the split-sum DFG table; lat-long
// maps of the levels.
const { run } = require('./engine');
const { planSources, addSources, addSourcesSH9 } = require('./sources');
const { planDfg } = require('./dfg');
const { planWriteCube } = require('./output-cube');

// Rough nanoseconds per unit of work on one thread: per lookup (resample,
// specular, lat-long), per texel (mips, SH), per texel pair (irradiance).
const COST = { lookup: 60, mip: 5, sh: 20, pair: 2 };
const IRRADIANCE_FACE = 32;
const IRRADIANCE_SOURCE = 16;
const SH_SOURCE = 64;

const cubeFloats = (size) => new Float32Array(6 * size * size * 3);

function planCube(map, o, source) {
  const steps = [];
  const step = (label, cost, work, rows = 0) => steps.push({ label, cost, rows, work });
  const N = o.size;
  // The kernels filter the map without its compact sources; each output
  // gets their light added from their own texels unless they are split off.
  const sources = planSources(step, map);
  const result = {
    input: { source, width: map.width, height: map.height },
    options: { size: N, levels: o.levels, samples: o.samples, format: o.format, exact: false, splitSun: o.splitSun },
    cube: { size: N, faces: null },
    levels: [],
    irradiance: {
      size: IRRADIANCE_FACE,
      faces: null,
      width: 4 * IRRADIANCE_FACE,
      height: 2 * IRRADIANCE_FACE,
      data: null,
    },
    sh: { radiance: new Float32Array(27), irradiance: new Float32Array(27) },
    dfg: null,
    get lights() {
      return sources.lights;
    },
  };

  // Known once the sources are found, at the first step.
  const addsBack = () => !o.splitSun && sources.lights.length > 0;

  // The source pyramid: level k is N / 2^k a face, down to 1.
  const pyramid = [];
  const perTexel = Math.max(1, Math.ceil((2 * map.width) / (4 * N))) ** 2;
  step(`resample to a cube of ${N} x ${N}`, COST.lookup * 6 * N * N * perTexel, async (ctx) => {
    pyramid[0] = cubeFloats(N);
    await run('cubeFromPanorama', [map.data, map.width, map.height, sources.packed, N, pyramid[0]], ctx);
    result.cube.faces = pyramid[0];
    if (!addsBack()) return;
    result.cube.faces = pyramid[0].slice();
    await addSources(sources, map, 'footprint', 0, N, result.cube.faces, ctx);
  });
  step('cube mips', COST.mip * 6 * N * N, async (ctx) => {
    for (let k = 1; N >> k >= 1; k++) {
      pyramid[k] = cubeFloats(N >> k);
      await run('downsampleCube', [pyramid[k - 1], N >> (k - 1), pyramid[k]], ctx);
    }
  });

  for (let k = 0; k < o.levels; k++) {
    const size = N >> k;
    const roughness = o.levels > 1 ? k / (o.levels - 1) : 0;
    const level = { level: k, roughness, size, faces: null, width: 4 * size, height: 2 * size, data: null };
    result.levels.push(level);
    if (k === 0) continue; // roughness 0: the source cube itself
    step(
      `specular level ${k} (roughness ${roughness.toFixed(2)})`,
      COST.lookup * 8 * 6 * size * size * o.samples,
      async (ctx) => {
        level.faces = cubeFloats(size);
        await run('filterSpecular', [pyramid, N, roughness, o.samples, size, level.faces], ctx);
        if (addsBack()) await addSources(sources, map, 'ggx', roughness, size, level.faces, ctx);
      },
      6 * size,
    );
  }

  // Band 2 is far coarser than a 64 x 64 face: its projection from that mip
  // differs from the full cube's in the fifth digit, at a sixteenth of the cost.
  const shSize = Math.min(N, SH_SOURCE);
  step('spherical harmonics', COST.sh * 6 * shSize * shSize, async (ctx) => {
    await run('projectSH9', [pyramid[Math.log2(N / shSize)], shSize, result.sh.radiance, result.sh.irradiance], ctx);
    if (addsBack()) await addSourcesSH9(sources, map, result.sh.radiance, result.sh.irradiance, ctx);
  });
  const small = Math.min(N, IRRADIANCE_SOURCE);
  step(
    `irradiance cube ${IRRADIANCE_FACE} x ${IRRADIANCE_FACE}`,
    COST.pair * 36 * (IRRADIANCE_FACE * small) ** 2,
    async (ctx) => {
      result.irradiance.faces = cubeFloats(IRRADIANCE_FACE);
      await run(
        'irradianceCube',
        [pyramid[Math.log2(N / small)], small, IRRADIANCE_FACE, result.irradiance.faces],
        ctx,
      );
      if (addsBack()) await addSources(sources, map, 'cosine', 0, IRRADIANCE_FACE, result.irradiance.faces, ctx);
    },
  );
  result.dfg = planDfg(step);

  const latLong = (target, sizeOf) =>
    step(`lat-long ${target.width} x ${target.height}`, COST.lookup * target.width * target.height, async (ctx) => {
      target.data = new Float32Array(target.width * target.height * 3);
      await run('latLongFromCube', [sizeOf(), target.size, target.width, target.height, target.data], ctx);
    });
  for (const level of result.levels) latLong(level, () => (level.faces ??= result.cube.faces));
  latLong(result.irradiance, () => result.irradiance.faces);

  if (o.out !== undefined) planWriteCube(o.out, result, step, map);
  return { steps, result };
}

module.exports = { planCube };

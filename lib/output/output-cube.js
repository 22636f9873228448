'use strict';
// The files of the default bake: specular.ktx2 (every level a mip of one
// cube map), irradiance.ktx2, dfg.ktx2 and dfg.png, the levels and the
// irradiance as lat-long .hdr, pmrem.ktx2 (three.js's PMREM) and
// environment.env (Babylon.js's), preview.png and manifest.json. Their texels
// come encoded from the bake's job; here they are put in their containers.
const { encodeDfg, DFG_CONVENTION } = require('../formats/dfg');
const { fileSteps, encodeSpecularLevels, encodePreview, withSaturation, FILE_COST: COST } = require('./files');
const { hdrFile } = require('../formats/hdr');
const { encodeEngineChains, mipLevels, formatOf } = require('./engine-files');
const { cubeFiles } = require('../formats/ktx2');
const { engine } = require('../native');
const { specularRoughness } = require('../plan/options');

// three.js's SphericalHarmonics3 order: the basis polynomial of each
// coefficient in the world's own axes (+Y up).
const SH_BASIS = ['1', 'y', 'z', 'x', 'xy', 'yz', '3z^2 - 1', 'xz', 'x^2 - y^2'];

const triples = (coefficients) =>
  Array.from({ length: 9 }, (_, k) => Array.from(coefficients.subarray(3 * k, 3 * k + 3)));

// The steps that write the default bake's files into `dir`; `input` is the
// panorama with what was mended in it; `texels()` the job's encoded texels
// (known once it has run).
function planWriteCube(dir, result, step, input, texels) {
  const { encode, asked, finish } = fileSteps(step, new Set(result.options.targets));
  const { format, zstd } = result.options;
  // The lights whose blocks a note may name: those a whole bake keeps in its maps.
  const lights = () => (result.options.splitSun ? [] : result.lights);
  const cube = cubeFiles({ format, zstd, lights, asked });
  const levels = Array.from({ length: result.options.levels }, (_, level) => {
    const size = result.options.size >> level;
    const roughness = specularRoughness(level, result.options.levels);
    return { level, roughness, size, width: 4 * size, height: 2 * size };
  });
  encodeSpecularLevels(encode, levels, (l) => hdrFile(l.width, l.height, texels().levelScanlines[l.level]));
  // Known once the job has run; the costs take the 32 x 32 cube it makes.
  const irradiance = () => result.irradiance;
  encode(
    'irradiance.hdr',
    COST.hdr * 128 * 64,
    () => hdrFile(irradiance().width, irradiance().height, texels().irradianceScanlines),
    () => ({ kind: 'irradiance', width: irradiance().width, height: irradiance().height, holds: 'E / pi' }),
  );
  const ktxCost = COST[format === 'uastc-hdr' ? 'uastc' : 'ktx2'];
  encode(
    'specular.ktx2',
    ktxCost * levels.reduce((sum, l) => sum + 6 * l.size * l.size, 0),
    withSaturation(
      () => texels().specularSaturated,
      cube('specular.ktx2', () => levels.map(({ size, level }) => ({ size, bytes: texels().specularLevels[level] }))),
    ),
    (tally) => ({
      kind: 'specular cube',
      ...formatOf(format, zstd),
      faceSize: levels[0].size,
      levels: mipLevels(levels, tally.errors),
    }),
  );
  encode(
    'irradiance.ktx2',
    ktxCost * 6 * 32 * 32,
    withSaturation(
      () => texels().irradianceSaturated,
      cube('irradiance.ktx2', () => [{ size: irradiance().size, bytes: texels().irradianceLevel }]),
    ),
    (tally) => ({
      kind: 'irradiance cube',
      ...formatOf(format, zstd),
      faceSize: irradiance().size,
      holds: 'E / pi',
      ...(tally.errors && { encodingError: tally.errors[0] }),
    }),
  );
  encodeDfg(encode, result.dfg, () => texels().dfgLevel);
  encodeEngineChains(encode, {
    cube,
    format,
    zstd,
    faceSize: result.options.size,
    sh: () => ({ radiance: triples(result.sh.radiance), irradiance: triples(result.sh.irradiance) }),
    texels,
    babylonIrradiance: result.options.babylonIrradiance,
  });
  const labels = [
    'input',
    ...levels.map((l) => `level ${l.level}  r ${l.roughness.toFixed(2)}`),
    'irradiance',
    'sh irradiance',
  ];
  encodePreview(
    encode,
    labels.map((label, k) => ({ label, pixels: () => texels().previewTiles[k] })),
  );
  finish(dir, COST.write * 6 * result.options.size ** 2, result, (files) => ({
    input: result.input,
    options: result.options,
    conventions: {
      directions:
        '+Y up; lat-long texel (x, y) at u = (x + 0.5) / width, v = (y + 0.5) / height looks along (sin t cos p, cos t, sin t sin p), t = pi v, p = 2 pi (u - 0.5)',
      cubes: 'faces +X, -X, +Y, -Y, +Z, -Z in the KTX / OpenGL orientation, texels at their centres',
      dfg: DFG_CONVENTION,
    },
    files,
    lights: result.lights,
    sh: {
      basis: SH_BASIS,
      factors: engine().shFactors(),
      radiance: triples(result.sh.radiance),
      irradiance: triples(result.sh.irradiance),
      about:
        'radiance: the coefficients of three.js SphericalHarmonics3 (LightProbe); irradiance: the same times 1, 2/3, 1/4 by band, whose plain sum at a normal n is E(n) / pi; the sum of coefficient k times factors[k] times basis[k] at the unit direction',
    },
    notes: [...input.repairs, ...result.notes],
  }));
}

module.exports = { planWriteCube };

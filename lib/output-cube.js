'use strict';
// The files of the default bake: specular.ktx2 (every level a mip of one
// cube map), irradiance.ktx2, dfg.ktx2 and dfg.png, the levels and the
// irradiance as lat-long .hdr, preview.png and manifest.json.
const { encodeDfg, DFG_CONVENTION } = require('./dfg');
const { fileSteps, encodeSpecularLevels, encodePreview, FILE_COST: COST } = require('./files');
const { encodeHdr } = require('./hdr');
const { encodeCubemap } = require('./ktx2');

// three.js's SphericalHarmonics3 order: the basis polynomial of each
// coefficient in the world's own axes (+Y up).
const SH_BASIS = ['1', 'y', 'z', 'x', 'xy', 'yz', '3z^2 - 1', 'xz', 'x^2 - y^2'];

const triples = (coefficients) =>
  Array.from({ length: 9 }, (_, k) => Array.from(coefficients.subarray(3 * k, 3 * k + 3)));

// The plain SH sum of sh.irradiance over a lat-long map: E / pi.
function shMap(coefficients, width, height) {
  const data = new Float32Array(width * height * 3);
  for (let y = 0; y < height; y++) {
    const theta = (Math.PI * (y + 0.5)) / height;
    for (let x = 0; x < width; x++) {
      const phi = 2 * Math.PI * ((x + 0.5) / width - 0.5);
      const [dx, dy, dz] = [Math.sin(theta) * Math.cos(phi), Math.cos(theta), Math.sin(theta) * Math.sin(phi)];
      const basis = [
        0.282095,
        0.488603 * dy,
        0.488603 * dz,
        0.488603 * dx,
        1.092548 * dx * dy,
        1.092548 * dy * dz,
        0.315392 * (3 * dz * dz - 1),
        1.092548 * dx * dz,
        0.546274 * (dx * dx - dy * dy),
      ];
      for (let c = 0; c < 3; c++) {
        let sum = 0;
        for (let k = 0; k < 9; k++) sum += coefficients[3 * k + c] * basis[k];
        data[(y * width + x) * 3 + c] = sum;
      }
    }
  }
  return { width, height, data };
}

// The steps that write the default bake's files into `dir`; `input` is the
// panorama (for the preview) with what was mended in it.
function planWriteCube(dir, result, step, input) {
  const { encode, finish } = fileSteps(step);
  const format = result.options.format;
  encodeSpecularLevels(encode, result.levels);
  const { irradiance, dfg } = result;
  encode(
    'irradiance.hdr',
    COST.hdr * irradiance.width * irradiance.height,
    () => encodeHdr(irradiance.width, irradiance.height, irradiance.data),
    () => ({ kind: 'irradiance', width: irradiance.width, height: irradiance.height, holds: 'E / pi' }),
  );
  encode(
    'specular.ktx2',
    COST.ktx2 * result.levels.reduce((sum, l) => sum + 6 * l.size * l.size, 0),
    (tally) =>
      encodeCubemap(
        result.levels.map(({ size, faces }) => ({ size, data: faces })),
        format,
        tally,
      ),
    () => ({
      kind: 'specular cube',
      format,
      faceSize: result.levels[0].size,
      levels: result.levels.map(({ level, roughness, size }) => ({ mip: level, roughness, faceSize: size })),
    }),
  );
  encode(
    'irradiance.ktx2',
    COST.ktx2 * 6 * irradiance.size ** 2,
    (tally) => encodeCubemap([{ size: irradiance.size, data: irradiance.faces }], format, tally),
    () => ({ kind: 'irradiance cube', format, faceSize: irradiance.size, holds: 'E / pi' }),
  );
  encodeDfg(encode, dfg);
  encodePreview(encode, [
    { label: 'input', map: () => input },
    ...result.levels.map((l) => ({ label: `level ${l.level}  r ${l.roughness.toFixed(2)}`, map: () => l })),
    { label: 'irradiance', map: () => irradiance },
    { label: 'sh irradiance', map: () => shMap(result.sh.irradiance, 128, 64) },
  ]);
  finish(dir, COST.write * 6 * result.cube.size ** 2, result, (files) => ({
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
      radiance: triples(result.sh.radiance),
      irradiance: triples(result.sh.irradiance),
      about:
        'radiance: the coefficients of three.js SphericalHarmonics3 (LightProbe); irradiance: the same times 1, 2/3, 1/4 by band, whose plain sum at a normal n is E(n) / pi',
    },
    notes: [...input.repairs],
  }));
}

module.exports = { planWriteCube };

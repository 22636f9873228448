'use strict';
// The files of an exact bake: each level and the irradiance map as lat-long
// .hdr, the cube faces as KTX2 cube maps with their mip chain, the DFG table,
// preview.png and manifest.json.
const { encodeDfg, DFG_CONVENTION } = require('../formats/dfg');
const { fileSteps, encodeSpecularLevels, encodePreview, FILE_COST: COST } = require('./files');
const { encodeEngineChains, formatOf } = require('./engine-files');
const { hdrFile } = require('../formats/hdr');
const { engine } = require('../native');
const { ktxFile, cubeFiles, LARGEST_FLOAT } = require('../formats/ktx2');

// The (l, m) of each coefficient calcSH9 gives, and its basis polynomial in
// the SH frame: band 1 runs x', z', y', that is m = 1, 0, -1.
const SH_ORDER = ['0,0', '1,1', '1,0', '1,-1', '2,-2', '2,-1', '2,0', '2,1', '2,2'];
const SH_BASIS = ['1', "x'", "z'", "y'", "x'y'", "y'z'", "3z'^2 - 1", "x'z'", "x'^2 - y'^2"];

// Where the exports' float sums overflow, the manifest lists the largest
// float with its sign (JSON has no infinity).
const finite = (v) => (Number.isFinite(v) ? v : Math.sign(v) * LARGEST_FLOAT || 0);

// The exports' nine coefficients (basis SH_BASIS, frame x' = x, y' = -z,
// z' = y) as the default bake gives them: three.js's order and basis for
// the world's axes. Band 0 and 1 and the products map one to one; in the
// world's basis 3y^2 - 1 = -(3z^2 - 1) / 2 - 3 (x^2 - y^2) / 2 and
// x^2 - z^2 = -(3z^2 - 1) / 2 + (x^2 - y^2) / 2, with the normalisations of
// Y20 and Y22 (their ratio is sqrt 3) taken in.
function worldSh(coefficients) {
  const e = (k, c) => coefficients[3 * k + c];
  const half3 = Math.sqrt(3) / 2;
  const world = new Float64Array(27);
  for (let c = 0; c < 3; c++) {
    const w = [
      e(0, c),
      e(2, c),
      -e(3, c),
      e(1, c),
      e(7, c),
      -e(5, c),
      -0.5 * e(6, c) - half3 * e(8, c),
      -e(4, c),
      -half3 * e(6, c) + 0.5 * e(8, c),
    ];
    w.forEach((v, k) => {
      world[3 * k + c] = v;
    });
  }
  return world;
}

function shEntry({ coefficients, matrices }) {
  const triples = (values, scale = () => 1) =>
    SH_ORDER.map((_, k) => Array.from(values.subarray(3 * k, 3 * k + 3), (v) => finite(v * scale(k))));
  const matrix = (c) => Array.from(matrices.subarray(16 * c, 16 * c + 16), finite);
  const world = worldSh(coefficients);
  return {
    order: SH_ORDER,
    basis: SH_BASIS,
    factors: engine().shFactors(),
    coefficients: triples(coefficients),
    matrices: { red: matrix(0), green: matrix(1), blue: matrix(2) },
    frame: "x' = D.x, y' = -D.z, z' = D.y for a lat-long direction D",
    radiance: triples(world),
    irradiance: triples(world, (k) => engine().shCosineBands()[k]),
    about:
      "radiance and irradiance: the same nine coefficients in the default bake's form, three.js SphericalHarmonics3 order and basis for the world's axes; irradiance times 1, 2/3, 1/4 by band, whose plain sum at a normal n is E(n) / pi",
  };
}

// The steps that write the files of an exact bake into `dir`, in manifest
// order; `repairs` are what was mended in the input; `texels()` the job's
// encoded texels (known once it has run); `chainFace` the face size of the
// renderers' chains, 0 for none.
function planWriteExact(dir, result, step, repairs, texels, chainFace) {
  const { encode, asked, finish } = fileSteps(step, new Set(result.options.targets));
  encodeSpecularLevels(encode, result.levels, (l) => hdrFile(l.width, l.height, texels().levelScanlines[l.level]));
  const { irradiance } = result;
  encode(
    'irradiance.hdr',
    COST.hdr * irradiance.width * irradiance.height,
    () => hdrFile(irradiance.width, irradiance.height, texels().irradianceScanlines),
    () => ({ kind: 'irradiance', width: irradiance.width, height: irradiance.height }),
  );
  const format = result.options.format;
  const specular = result.levels.filter((l) => l.faceSize > 0);
  if (specular.length > 0) {
    encode(
      'specular.ktx2',
      COST.ktx2 * specular.reduce((sum, l) => sum + 6 * l.faceSize ** 2, 0),
      (tally) => {
        tally.saturated = texels().specularSaturated;
        const mips = specular.map((l, k) => ({ size: l.faceSize, bytes: texels().specularLevels[k] }));
        return ktxFile({ levels: mips, faceCount: 6, format, zstd: result.options.zstd });
      },
      () => ({
        kind: 'specular cube',
        ...formatOf(format, result.options.zstd),
        faceSize: specular[0].faceSize,
        levels: specular.map(({ level, roughness, faceSize }) => ({ level, roughness, faceSize })),
      }),
    );
  }
  const irradianceFace = irradiance.faceSize;
  if (irradianceFace) {
    encode(
      'irradiance.ktx2',
      COST.ktx2 * 6 * irradianceFace ** 2,
      (tally) => {
        tally.saturated = texels().irradianceSaturated;
        return ktxFile({
          levels: [{ size: irradianceFace, bytes: texels().irradianceLevel }],
          faceCount: 6,
          format,
          zstd: result.options.zstd,
        });
      },
      () => ({ kind: 'irradiance cube', ...formatOf(format, result.options.zstd), faceSize: irradianceFace }),
    );
  }
  encodeDfg(encode, result.dfg, () => texels().dfgLevel);
  if (chainFace > 0)
    encodeEngineChains(encode, {
      cube: cubeFiles({ format, zstd: result.options.zstd, lights: () => [], asked }),
      format,
      zstd: result.options.zstd,
      faceSize: chainFace,
      sh: () => shEntry(result.sh),
      texels,
      babylonIrradiance: result.options.babylonIrradiance,
    });
  const labels = [
    'input',
    ...result.levels.map((level) => `specular_${level.level}`),
    'irradiance',
    'sh reconstruction',
  ];
  encodePreview(
    encode,
    labels.map((label, k) => ({ label, pixels: () => texels().previewTiles[k] })),
  );
  finish(dir, COST.write * result.working.width * result.working.height, result, (files) => ({
    input: result.input,
    options: result.options,
    working: { width: result.working.width, height: result.working.height },
    conventions: { dfg: DFG_CONVENTION },
    files,
    lights: result.lights,
    sh: shEntry(result.sh),
    notes: notes(result, repairs, chainFace),
  }));
}

function notes(result, repairs, chainFace) {
  const out = [...repairs, ...result.notes];
  const overflowed = [...result.sh.coefficients, ...result.sh.matrices].filter((v) => !Number.isFinite(v)).length;
  if (overflowed > 0)
    out.push(`sh: ${overflowed} values overflowed the exports' float arithmetic; listed as the largest float, signed`);
  if (result.cubes.specular.length === 0)
    out.push(
      'no specular level has a cube face size getCubmap accepts (width / 4 from 8 to 1024, a power of two): no specular.ktx2',
    );
  if (!result.cubes.irradiance)
    out.push('the irradiance map has no cube face size getCubmap accepts: no irradiance.ktx2');
  if (chainFace === 0)
    out.push(
      result.working.faceSize === 0
        ? 'the working map has no cube face size getCubmap accepts: no pmrem.ktx2 or environment.env'
        : 'a halving of the working map down to 32 wide meets an odd side: no pmrem.ktx2 or environment.env',
    );
  return out;
}

module.exports = { planWriteExact };

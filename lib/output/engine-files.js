'use strict';
// pmrem.ktx2 and environment.env, the cubes three.js and Babylon.js use as
// they are, each mip at the roughness its renderer reads it at: written by
// either bake around the texels its job encoded.
const { envFile, sphericalPolynomial, dominantDirection, lodGenerationScale } = require('../formats/babylon-env');
const { FILE_COST: COST, withSaturation } = require('./files');
const { engine } = require('../native');

// A cube's mips [{ size, roughness }] as the manifest lists them, with what
// a compressed format's encoding lost in each (`errors`, when it has them).
const mipLevels = (mips, errors) =>
  mips.map(({ size, roughness }, mip) => ({
    mip,
    roughness,
    faceSize: size,
    ...(errors && { encodingError: errors[mip] }),
  }));
// A KTX2 file's texels as the manifest names them.
const formatOf = (format, zstd) => ({ format, ...(zstd > 0 && { supercompression: `zstd ${zstd}` }) });
// Both chains' texels, `size` a face down to 8 (three.js) or 1 (Babylon.js):
// about 4/3 of six faces.
const chainTexels = (size) => 8 * size * size;

// Babylon.js's irradiance cube from the job's six RGBD PNG faces, or null
// when the job made none.
function irradianceCubeOf(faces, size, radiance) {
  if (faces.length === 0) return null;
  return { size, faces, dominantDirection: dominantDirection(radiance, engine().shFactors()) };
}

// `cube` makes a cube map file's bytes (formats/ktx2.js cubeFiles), in `format`
// with `zstd`; `sh()` the SH triples { radiance, irradiance } (the plain sum
// of the irradiance's is E / pi) and `texels()` the job's texels with its chains,
// each known once the job has run; `babylonIrradiance` 'cube' puts the
// irradiance cube in environment.env beside the polynomial.
function encodeEngineChains(encode, { cube, format, zstd, faceSize, sh, texels, babylonIrradiance }) {
  const chains = () => texels().chains;
  encode(
    'pmrem.ktx2',
    COST[format === 'uastc-hdr' ? 'uastc' : 'ktx2'] * chainTexels(faceSize),
    withSaturation(
      () => texels().threeSaturated,
      cube('pmrem.ktx2', () => chains().three.map(({ size }, m) => ({ size, bytes: texels().threeLevels[m] }))),
    ),
    (tally) => ({
      kind: 'three.js PMREM',
      ...formatOf(format, zstd),
      faceSize,
      levels: mipLevels(chains().three, tally.errors),
      about:
        "mip m at roughness 1 - sqrt(1 - m / maxLod), maxLod the last mip, as three.js's PMREMGenerator lays it out",
    }),
  );
  encode(
    'environment.env',
    COST.png * chainTexels(faceSize),
    () => {
      const faces = texels().babylonFaces;
      const mips = chains().babylon.map(({ size }, m) => ({ size, faces: faces.slice(6 * m, 6 * m + 6) }));
      const { radiance, irradiance } = sh();
      const polynomial = sphericalPolynomial(irradiance, engine().shFactors());
      const cube =
        babylonIrradiance === 'cube'
          ? irradianceCubeOf(texels().babylonIrradiance, texels().babylonIrradianceSize, radiance)
          : null;
      return envFile(mips, polynomial, cube);
    },
    () => {
      const scale = lodGenerationScale();
      return {
        kind: 'Babylon.js environment',
        faceSize,
        lodGenerationScale: scale,
        levels: mipLevels(chains().babylon),
        about: `RGBD PNG faces, mip m > 0 at GGX alpha 2^(m / ${scale}) / faceSize, as Babylon.js's prefiltering lays it out`,
      };
    },
  );
}

module.exports = { encodeEngineChains, mipLevels, formatOf };

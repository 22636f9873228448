'use strict';
// The files of an exact bake: each level and the irradiance map as lat-long
// .hdr, the cube faces as KTX2 cube maps with their mip chain, the DFG table,
// preview.png and manifest.json.
const { encodeDfg, DFG_CONVENTION } = require('./dfg');
const { fileSteps, encodeSpecularLevels, encodePreview, FILE_COST: COST } = require('./files');
const { encodeHdr } = require('./hdr');
const { encodeCubemap, ktxFacesFromExport, faceSizeOf } = require('./ktx2');

// The (l, m) of each coefficient calcSH9 gives, and its basis polynomial in
// the SH frame: band 1 runs x', z', y', that is m = 1, 0, -1.
const SH_ORDER = ['0,0', '1,1', '1,0', '1,-1', '2,-2', '2,-1', '2,0', '2,1', '2,2'];
const SH_BASIS = ['1', "x'", "z'", "y'", "x'y'", "y'z'", "3z'^2 - 1", "x'z'", "x'^2 - y'^2"];

function shEntry({ coefficients, matrices }) {
  const triple = (k) => Array.from(coefficients.subarray(3 * k, 3 * k + 3));
  const matrix = (c) => Array.from(matrices.subarray(16 * c, 16 * c + 16));
  return {
    order: SH_ORDER,
    basis: SH_BASIS,
    coefficients: SH_ORDER.map((_, k) => triple(k)),
    matrices: { red: matrix(0), green: matrix(1), blue: matrix(2) },
    frame: "x' = D.x, y' = -D.z, z' = D.y for a lat-long direction D",
  };
}

// The steps that write the files of an exact bake into `dir`, in manifest
// order; `repairs` are what was mended in the input.
function planWriteExact(dir, result, step, repairs) {
  const { encode, finish } = fileSteps(step);
  encodeSpecularLevels(encode, result.levels);
  const { irradiance } = result;
  encode(
    'irradiance.hdr',
    COST.hdr * irradiance.width * irradiance.height,
    () => encodeHdr(irradiance.width, irradiance.height, irradiance.data),
    () => ({ kind: 'irradiance', width: irradiance.width, height: irradiance.height }),
  );
  const format = result.options.format;
  const specularSizes = result.levels.map((l) => faceSizeOf(l.width)).filter((size) => size > 0);
  if (specularSizes.length > 0) {
    encode(
      'specular.ktx2',
      COST.ktx2 * specularSizes.reduce((sum, size) => sum + 6 * size * size, 0),
      () =>
        encodeCubemap(
          result.cubes.specular.map(({ size, faces }) => ({ size, data: ktxFacesFromExport(faces, size) })),
          format,
        ),
      () => ({
        kind: 'specular cube',
        format,
        faceSize: result.cubes.specular[0].size,
        levels: result.cubes.specular.map(({ level, roughness, size }) => ({ level, roughness, faceSize: size })),
      }),
    );
  }
  const irradianceFace = faceSizeOf(irradiance.width);
  if (irradianceFace) {
    encode(
      'irradiance.ktx2',
      COST.ktx2 * 6 * irradianceFace ** 2,
      () =>
        encodeCubemap(
          [{ size: irradianceFace, data: ktxFacesFromExport(result.cubes.irradiance.faces, irradianceFace) }],
          format,
        ),
      () => ({ kind: 'irradiance cube', format, faceSize: irradianceFace }),
    );
  }
  encodeDfg(encode, result.dfg);
  encodePreview(encode, [
    { label: 'input', map: () => result.working },
    ...result.levels.map((level) => ({ label: `specular_${level.level}`, map: () => level })),
    { label: 'irradiance', map: () => irradiance },
    { label: 'sh reconstruction', map: () => result.sh.reconstruction },
  ]);
  finish(dir, COST.write * result.working.width * result.working.height, result, (files) => ({
    input: result.input,
    options: result.options,
    working: { width: result.working.width, height: result.working.height },
    conventions: { dfg: DFG_CONVENTION },
    files,
    lights: result.lights,
    sh: shEntry(result.sh),
    notes: notes(result, repairs),
  }));
}

function notes(result, repairs) {
  const out = [...repairs];
  if (result.cubes.specular.length === 0)
    out.push(
      'no specular level has a cube face size getCubmap accepts (width / 4 from 8 to 1024, a power of two): no specular.ktx2',
    );
  if (!result.cubes.irradiance)
    out.push('the irradiance map has no cube face size getCubmap accepts: no irradiance.ktx2');
  return out;
}

module.exports = { planWriteExact };

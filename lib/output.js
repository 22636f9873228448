'use strict';
// A bake's files: each level and the irradiance map as lat-long .hdr, the
// cube faces as KTX2 cube maps with their mip chain, preview.png and
// manifest.json.
const { throwIfAborted } = require('./engine');
const { writeHdr } = require('./hdr');
const { encodeCubemap, faceSizeOf } = require('./ktx2');
const { previewPng } = require('./preview');
const { version } = require('../package.json');

const SH_ORDER = ['0,0', '1,-1', '1,0', '1,1', '2,-2', '2,-1', '2,0', '2,1', '2,2'];

function shEntry({ coefficients, matrices }) {
  const triple = (k) => Array.from(coefficients.subarray(3 * k, 3 * k + 3));
  const matrix = (c) => Array.from(matrices.subarray(16 * c, 16 * c + 16));
  return {
    order: SH_ORDER,
    coefficients: SH_ORDER.map((_, k) => triple(k)),
    matrices: { red: matrix(0), green: matrix(1), blue: matrix(2) },
    frame: "x' = D.x, y' = -D.z, z' = D.y for a lat-long direction D",
  };
}

// Rough nanoseconds per texel of each encoder, and for the whole preview.
const COST = { hdr: 60, ktx2: 30, preview: 3e7, write: 2 };

// The steps that encode the bake's files into the output folder (ctx.output,
// lib/folder.js), in manifest order, and then put the folder in place of
// `dir`; `repairs` are what was mended in the input. Each encoder is a step of its own so that progress moves and the
// event loop breathes between them.
function planWrite(dir, result, step, repairs) {
  const files = [];
  const encode = (file, label, cost, bytesOf, about) =>
    step(label, cost, async (ctx) => {
      const bytes = await bytesOf();
      throwIfAborted(ctx.signal);
      await ctx.output.write(file, bytes);
      files.push({ file, length: bytes.length, about: about() });
    });
  for (const level of result.levels) {
    encode(`specular_${level.level}.hdr`, `write specular_${level.level}.hdr`, COST.hdr * level.width * level.height,
      () => writeHdr(level.width, level.height, level.data),
      () => ({ kind: 'specular', level: level.level, roughness: level.roughness, width: level.width, height: level.height }));
  }
  const { irradiance } = result;
  encode('irradiance.hdr', 'write irradiance.hdr', COST.hdr * irradiance.width * irradiance.height,
    () => writeHdr(irradiance.width, irradiance.height, irradiance.data),
    () => ({ kind: 'irradiance', width: irradiance.width, height: irradiance.height }));
  const format = result.options.format;
  const faceTexels = (levels) => levels.reduce((sum, l) => sum + 6 * l.size * l.size, 0);
  const specularLevels = result.levels.filter((l) => faceSizeOf(l.width));
  if (specularLevels.length > 0) {
    encode('specular.ktx2', 'write specular.ktx2', COST.ktx2 * faceTexels(specularLevels.map((l) => ({ size: l.width / 4 }))),
      () => encodeCubemap(result.cubes.specular, format),
      () => ({
        kind: 'specular cube',
        format,
        faceSize: result.cubes.specular[0].size,
        levels: result.cubes.specular.map(({ level, roughness, size }) => ({ level, roughness, faceSize: size })),
      }));
  }
  const irradianceFace = faceSizeOf(irradiance.width);
  if (irradianceFace) {
    encode('irradiance.ktx2', 'write irradiance.ktx2', COST.ktx2 * 6 * irradianceFace ** 2,
      () => encodeCubemap([result.cubes.irradiance], format),
      () => ({ kind: 'irradiance cube', format, faceSize: irradianceFace }));
  }
  const tiles = () => [
    { name: 'input', map: result.working },
    ...result.levels.map((level) => ({ name: `specular_${level.level}`, map: level })),
    { name: 'irradiance', map: irradiance },
    { name: 'sh reconstruction', map: result.sh.reconstruction },
  ];
  encode('preview.png', 'write preview.png', COST.preview,
    () => previewPng(tiles().map((t) => t.map)),
    () => ({ kind: 'preview', tiles: tiles().map((t) => t.name) }));
  step(`write into ${dir}`, COST.write * result.working.width * result.working.height, async (ctx) => {
    const manifest = manifestOf(result, files, repairs);
    await ctx.output.write('manifest.json', Buffer.from(`${JSON.stringify(manifest, null, 2)}\n`));
    // The last moment to cancel: the swap itself is one step.
    throwIfAborted(ctx.signal);
    ctx.output.commit();
    result.manifest = manifest;
  });
}

function notes(result, repairs) {
  const out = [...repairs];
  if (result.cubes.specular.length === 0)
    out.push('no specular level has a cube face size getCubmap accepts (width / 4 from 8 to 1024, a power of two): no specular.ktx2');
  if (!result.cubes.irradiance)
    out.push('the irradiance map has no cube face size getCubmap accepts: no irradiance.ktx2');
  return out;
}

function manifestOf(result, files, repairs) {
  return {
    generator: `glowsift ${version}`,
    input: result.input,
    options: result.options,
    working: { width: result.working.width, height: result.working.height },
    files: files.map(({ file, length, about }) => ({ file, bytes: length, ...about })),
    sh: shEntry(result.sh),
    notes: notes(result, repairs),
  };
}

module.exports = { planWrite };

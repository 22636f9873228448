'use strict';
// Writes a bake's files into a folder: each level and the irradiance map as
// lat-long .hdr, the cube faces as KTX2 cube maps with their mip chain,
// preview.png and manifest.json. Every file is written under a temporary name
// and renamed only once all of them are complete, so a failure leaves
// nothing half-written behind.
const fs = require('node:fs');
const path = require('node:path');
const { BakeError } = require('./errors');
const { writeHdr } = require('./hdr');
const { encodeCubemap } = require('./ktx2');
const { previewPng } = require('./preview');
const { version } = require('../package.json');

const SH_ORDER = ['0,0', '1,-1', '1,0', '1,1', '2,-2', '2,-1', '2,0', '2,1', '2,2'];

// Makes `dir` if needed and proves it writable, before any work is spent.
function prepareFolder(dir) {
  try {
    fs.mkdirSync(dir, { recursive: true });
    fs.accessSync(dir, fs.constants.W_OK);
    const probe = path.join(dir, `.glowsift-probe-${process.pid}`);
    fs.writeFileSync(probe, '');
    fs.unlinkSync(probe);
  } catch (error) {
    throw new BakeError(`${dir}: cannot write into this folder (${error.code || error.message})`);
  }
}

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

// The files of a bake, each with its bytes and what it is, in manifest order.
async function bakeFiles(result) {
  const files = [];
  const add = (file, bytes, about) => files.push({ file, bytes, about });
  for (const level of result.levels) {
    add(`specular_${level.level}.hdr`, writeHdr(level.width, level.height, level.data), {
      kind: 'specular',
      level: level.level,
      roughness: level.roughness,
      width: level.width,
      height: level.height,
    });
  }
  const { irradiance } = result;
  add('irradiance.hdr', writeHdr(irradiance.width, irradiance.height, irradiance.data), {
    kind: 'irradiance',
    width: irradiance.width,
    height: irradiance.height,
  });
  const format = result.options.format;
  const specular = result.cubes.specular;
  if (specular.length > 0) {
    add('specular.ktx2', await encodeCubemap(specular, format), {
      kind: 'specular cube',
      format,
      faceSize: specular[0].size,
      levels: specular.map(({ level, roughness, size }) => ({ level, roughness, faceSize: size })),
    });
  }
  if (result.cubes.irradiance) {
    add('irradiance.ktx2', await encodeCubemap([result.cubes.irradiance], format), {
      kind: 'irradiance cube',
      format,
      faceSize: result.cubes.irradiance.size,
    });
  }
  const tiles = [
    { name: 'input', map: result.working },
    ...result.levels.map((level) => ({ name: `specular_${level.level}`, map: level })),
    { name: 'irradiance', map: irradiance },
    { name: 'sh reconstruction', map: result.sh.reconstruction },
  ];
  add('preview.png', await previewPng(tiles.map((t) => t.map)), { kind: 'preview', tiles: tiles.map((t) => t.name) });
  return files;
}

function notes(result) {
  const out = [];
  if (result.cubes.specular.length === 0)
    out.push('no specular level has a cube face size getCubmap accepts (width / 4 from 8 to 1024, a power of two): no specular.ktx2');
  if (!result.cubes.irradiance)
    out.push('the irradiance map has no cube face size getCubmap accepts: no irradiance.ktx2');
  return out;
}

// Writes everything; returns the manifest.
async function writeBake(dir, result) {
  prepareFolder(dir);
  const files = await bakeFiles(result);
  const manifest = {
    generator: `glowsift ${version}`,
    input: result.input,
    options: result.options,
    working: { width: result.working.width, height: result.working.height },
    files: files.map(({ file, bytes, about }) => ({ file, bytes: bytes.length, ...about })),
    sh: shEntry(result.sh),
    notes: notes(result),
  };
  files.push({ file: 'manifest.json', bytes: Buffer.from(`${JSON.stringify(manifest, null, 2)}\n`) });
  const temporary = (file) => path.join(dir, `.${file}.${process.pid}.tmp`);
  try {
    for (const { file, bytes } of files) fs.writeFileSync(temporary(file), bytes);
    for (const { file } of files) fs.renameSync(temporary(file), path.join(dir, file));
  } catch (error) {
    for (const { file } of files) fs.rmSync(temporary(file), { force: true });
    throw new BakeError(`${dir}: writing the bake failed (${error.code || error.message})`);
  }
  return manifest;
}

module.exports = { writeBake, prepareFolder };

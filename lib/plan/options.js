'use strict';
// The bake's options, checked once where they enter: every problem is one
// line naming the option.
const { problem, option } = require('../errors');
const { MOST_TEXELS } = require('../input/limits');

const DEFAULTS = {
  levels: 6,
  samples: 512,
  irradianceSize: 64,
  format: 'rgba16f',
  maxTexels: 2 ** 28,
  force: false,
  repair: false,
  exact: false,
  splitSun: false,
  babylonIrradiance: 'sh',
};
// Zstandard's level where none is given: the compressed format's levels
// shrink by half at it, the float formats' too little for the time.
const zstdDefault = (format) => (format === 'uastc-hdr' ? ZSTD_FOR_BLOCKS : 0);
// --size: the cube's face size; with --exact, the working lat-long width.
const SIZE = { cube: 256, exact: 512 };
const ZSTD_FOR_BLOCKS = 9;
// The texels of specular.ktx2, irradiance.ktx2 and pmrem.ktx2: those the
// engine packs, in its order, then UASTC HDR, coded from its half floats.
const ENGINE_FORMATS = ['rgba16f', 'rgba32f', 'rgb9e5', 'r11g11b10'];
const FORMATS = [...ENGINE_FORMATS, 'uastc-hdr'];
// The engine's index of the texels `format` is made from.
const engineFormatOf = (format) => ENGINE_FORMATS.indexOf(format === 'uastc-hdr' ? 'rgba16f' : format);
// What --targets picks from, each the files it writes (manifest.json is
// always written).
const TARGETS = {
  ktx: ['specular.ktx2', 'irradiance.ktx2', 'dfg.ktx2'],
  three: ['pmrem.ktx2'],
  babylon: ['environment.env'],
  hdr: ['specular_K.hdr', 'irradiance.hdr'],
  preview: ['preview.png', 'dfg.png'],
};
// How environment.env gives Babylon.js its diffuse light: the SH
// polynomial, as Babylon's own HDRCubeTexture does, or the exact
// irradiance cube, which Babylon's reader prefers to it.
const BABYLON_IRRADIANCE = ['sh', 'cube'];

// `given`, a comma-separated list or an array, as the set of targets.
function targetsOf(given) {
  if (given === undefined) return new Set(Object.keys(TARGETS));
  const list = typeof given === 'string' ? given.split(',').map((t) => t.trim()) : given;
  const names = Object.keys(TARGETS);
  if (!Array.isArray(list) || list.length === 0 || list.some((t) => !names.includes(t)))
    throw problem('option')`${option('targets')}: expected a comma-separated list of ${names.join(', ')}, got ${given}`;
  return new Set(list);
}

// The target whose files include `file`.
const targetOf = (file) =>
  Object.keys(TARGETS).find((t) => TARGETS[t].includes(file.replace(/^specular_\d+\.hdr$/, 'specular_K.hdr')));

function wholeNumber(name, value, min, max) {
  if (!Number.isInteger(value) || value < min || value > max)
    throw problem('option')`${option(name)}: expected a whole number from ${min} to ${max}, got ${value}`;
}

// The options with their defaults, or a BakeError for the first bad one.
function checkOptions(given = {}) {
  if (given === null || typeof given !== 'object') throw problem('option')`options: expected an object, got ${given}`;
  const o = { ...DEFAULTS, ...Object.fromEntries(Object.entries(given).filter(([, v]) => v !== undefined)) };
  if (typeof o.exact !== 'boolean') throw problem('option')`${option('exact')}: expected true or false, got ${o.exact}`;
  o.size ??= o.exact ? SIZE.exact : SIZE.cube;
  wholeNumber('levels', o.levels, 1, 16);
  if (o.exact) {
    wholeNumber('size', o.size, 2, 1 << 15);
  } else if (
    !(
      Number.isInteger(o.size) &&
      o.size >= 1 &&
      o.size <= 4096 &&
      (o.size & (o.size - 1)) === 0 &&
      o.size >> (o.levels - 1) >= 1
    )
  ) {
    throw problem(
      'option',
    )`${option('size')}: expected a power of two from 1 to 4096 that ${option('levels')} ${o.levels} can halve ${o.levels - 1} times, got ${o.size}`;
  }
  wholeNumber('samples', o.samples, 1, 1 << 16);
  wholeNumber('irradianceSize', o.irradianceSize, 2, 1 << 15);
  wholeNumber('maxTexels', o.maxTexels, 1, MOST_TEXELS);
  for (const [name, flag] of [
    ['force', o.force],
    ['repair', o.repair],
    ['splitSun', o.splitSun],
  ])
    if (typeof flag !== 'boolean') throw problem('option')`${option(name)}: expected true or false, got ${flag}`;
  if (o.exact && o.splitSun)
    throw problem(
      'option',
    )`${option('splitSun')}: the exact bake keeps the exports' numbers; split the default bake instead`;
  if (!FORMATS.includes(o.format))
    throw problem(
      'option',
    )`${option('format')}: expected ${FORMATS.slice(0, -1).join(', ')} or ${FORMATS.at(-1)}, got ${o.format}`;
  if (o.exact && o.format === 'uastc-hdr')
    throw problem(
      'option',
    )`${option('format')}: the exact bake keeps the exports' numbers; compress the default bake instead`;
  o.zstd ??= zstdDefault(o.format);
  wholeNumber('zstd', o.zstd, 0, 22);
  if (!BABYLON_IRRADIANCE.includes(o.babylonIrradiance))
    throw problem('option')`${option('babylonIrradiance')}: expected sh or cube, got ${o.babylonIrradiance}`;
  o.targets = targetsOf(o.targets);
  if (o.out !== undefined && (typeof o.out !== 'string' || o.out === ''))
    throw problem('option')`${option('out')}: expected a folder path, got ${o.out === '' ? 'an empty one' : o.out}`;
  if (o.onProgress !== undefined && typeof o.onProgress !== 'function')
    throw problem('option')`onProgress: expected a function`;
  if (o.signal !== undefined && !(o.signal instanceof AbortSignal))
    throw problem('option')`signal: expected an AbortSignal`;
  return o;
}

// The roughness of specular level `level` of `levels`, as the engine gives
// it (csrc/bake/kernels/specular.h): level / (levels - 1), 0 in a chain of one.
const specularRoughness = (level, levels) => (levels > 1 ? level / (levels - 1) : 0);

// What of the files the engine makes (csrc/engine/bake_job.cc): without
// `out`, no file's texels and every map; else the files' texels and only
// what the targets' files are made of: each renderer's chain, the specular
// levels past the mirror, the lat-long maps.
function fileParts(o) {
  const written = o.out !== undefined;
  const has = (...targets) => !written || targets.some((t) => o.targets.has(t));
  return {
    files: written,
    threeChain: written && o.targets.has('three'),
    babylonChain: written && o.targets.has('babylon'),
    levelsPastMirror: has('ktx', 'hdr', 'preview'),
    latLongMaps: has('hdr', 'preview'),
  };
}

module.exports = {
  checkOptions,
  targetOf,
  fileParts,
  specularRoughness,
  engineFormatOf,
  zstdDefault,
  DEFAULTS,
  SIZE,
  FORMATS,
  TARGETS,
};

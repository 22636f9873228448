'use strict';
// The two native modules, from a local build (build/) when there is one,
// else from a prebuilt binary of the package that matches this platform
// (prebuilds/<platform>-<arch>/: the engine for every Node with Node-API 8,
// the exports for this Node's ABI), as node-gyp-build orders them: a build
// made here is the one meant. The exports' module registers the legacy way
// and so loads once per process, on the main thread: it is loaded on first
// use only, and a worker that asks for it gets a clear error instead. The
// engine module is context-aware and loads anywhere. GLOWSIFT_ADDON and
// GLOWSIFT_ENGINE name other builds of them (the sanitizer build's tests).
const fs = require('node:fs');
const path = require('node:path');
const { isMainThread } = require('node:worker_threads');

const ROOT = path.resolve(__dirname, '..');
const PLATFORM = `${process.platform}-${process.arch}`;
const MODULES = {
  engine: { variable: 'GLOWSIFT_ENGINE', prebuilt: 'glowsift_engine.napi.node', built: 'glowsift_engine.node' },
  exports: {
    variable: 'GLOWSIFT_ADDON',
    prebuilt: `glowsift.abi${process.versions.modules}.node`,
    built: 'glowsift.node',
  },
};

// Where module `kind` is: the override, the local build, or the prebuilt binary; null when none is there.
function locate(kind) {
  const { variable, prebuilt, built } = MODULES[kind];
  if (process.env[variable]) return path.resolve(process.env[variable]);
  return (
    [path.join(ROOT, 'build', built), path.join(ROOT, 'prebuilds', PLATFORM, prebuilt)].find((file) =>
      fs.existsSync(file),
    ) ?? null
  );
}

function load(kind) {
  const file = locate(kind);
  if (!file)
    throw new Error(
      `glowsift: no native module for ${PLATFORM} (Node ABI ${process.versions.modules}): there is no prebuilt one for this platform and no local build; ` +
        'run `npm rebuild glowsift` with CMake 3.18+ and a C++20 compiler on PATH',
    );
  return require(file);
}

let exportsModule = null;
function published(name) {
  if (!isMainThread)
    throw new Error(`glowsift: ${name}() runs on the main thread only; in a worker, use bake(), which runs anywhere`);
  exportsModule ??= load('exports');
  return exportsModule;
}

let engineModule = null;
const engine = () => (engineModule ??= load('engine'));

module.exports = { published, engine, locate, MODULES, PLATFORM };

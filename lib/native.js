'use strict';
// The two native modules. The exports' module registers the legacy way and
// so loads once per process, on the main thread: it is loaded on first use
// only, and a worker that asks for it gets a clear error instead. The engine
// module is context-aware and loads anywhere. GLOWSIFT_ADDON and
// GLOWSIFT_ENGINE name other builds of them (the sanitizer build's tests).
const path = require('node:path');
const { isMainThread } = require('node:worker_threads');

const BUILD = path.resolve(__dirname, '..', 'build');

function load(variable, file) {
  return require(process.env[variable] ? path.resolve(process.env[variable]) : path.join(BUILD, file));
}

let exportsModule = null;
function published(name) {
  if (!isMainThread)
    throw new Error(`glowsift: ${name}() runs on the main thread only; in a worker, use bake(), which runs anywhere`);
  exportsModule ??= load('GLOWSIFT_ADDON', 'glowsift.node');
  return exportsModule;
}

let engineModule = null;
const engine = () => (engineModule ??= load('GLOWSIFT_ENGINE', 'glowsift_engine.node'));

module.exports = { published, engine };

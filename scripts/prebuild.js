'use strict';
// npm pack: builds the modules and puts them where the loader looks for
// prebuilt binaries, so that the package installs without a compiler on
// this platform. The engine's OpenEXR libraries go beside it, with their
// licences, so that it loads on a system without them (its run path looks
// beside it first).
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { MODULES, PLATFORM } = require('../lib/native');

const root = path.resolve(__dirname, '..');
const run = (command, args) =>
  execFileSync(command, args, { cwd: root, encoding: 'utf8', stdio: ['ignore', 'pipe', 2] });
run('cmake', ['-S', '.', '-B', 'build', '-DCMAKE_BUILD_TYPE=Release']);
run('cmake', ['--build', 'build', '--parallel', '--target', 'glowsift_addon', 'glowsift_engine']);
const target = path.join(root, 'prebuilds', PLATFORM);
fs.rmSync(path.join(root, 'prebuilds'), { recursive: true, force: true });
fs.mkdirSync(target, { recursive: true });
for (const { built, prebuilt } of Object.values(MODULES))
  fs.copyFileSync(path.join(root, 'build', built), path.join(target, prebuilt));

// The OpenEXR, Imath and Zstandard libraries the engine loads, by the names it asks
// for, and where this system has them.
const SHIPPED = /^lib(OpenEXR|OpenEXRCore|OpenEXRUtil|Iex|IlmThread|Imath)-[\w.]+$|^libzstd\.so\.\d+$/;
function shippedLibraries(module) {
  const found = [];
  for (const line of run('ldd', [module]).split('\n')) {
    const m = /^\s*(\S+) => (\S+)/.exec(line);
    if (m && SHIPPED.test(m[1])) found.push({ name: m[1], file: m[2] });
  }
  return found;
}

// The licence of the system's copy of `file`: its Debian package's
// copyright file, which covers the binary shipped.
function licenceOf(file) {
  const owner = run('dpkg-query', ['-S', fs.realpathSync(file)]).split(':')[0];
  return { owner, text: fs.readFileSync(`/usr/share/doc/${owner}/copyright`) };
}

if (process.platform === 'linux') {
  const libraries = shippedLibraries(path.join(root, 'build', MODULES.engine.built));
  if (libraries.length === 0)
    throw new Error('prebuild: the engine loads no OpenEXR library; the build is not the one meant');
  fs.mkdirSync(path.join(target, 'licenses'));
  for (const { name, file } of libraries) {
    fs.copyFileSync(file, path.join(target, name));
    const { owner, text } = licenceOf(file);
    fs.writeFileSync(path.join(target, 'licenses', `${owner}.copyright`), text);
  }
}

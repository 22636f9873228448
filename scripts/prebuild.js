'use strict';
// npm pack: builds the modules and puts them where the loader looks for
// prebuilt binaries, so that the package installs without a compiler on
// this platform.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { MODULES, PLATFORM } = require('../lib/native');

const root = path.resolve(__dirname, '..');
execFileSync('cmake', ['-S', '.', '-B', 'build', '-DCMAKE_BUILD_TYPE=Release'], { cwd: root, stdio: ['ignore', 2, 2] });
execFileSync('cmake', ['--build', 'build', '--parallel', '--target', 'glowsift_addon', 'glowsift_engine'], {
  cwd: root,
  stdio: ['ignore', 2, 2],
});
const target = path.join(root, 'prebuilds', PLATFORM);
fs.rmSync(path.join(root, 'prebuilds'), { recursive: true, force: true });
fs.mkdirSync(target, { recursive: true });
for (const { built, prebuilt } of Object.values(MODULES))
  fs.copyFileSync(path.join(root, 'build', built), path.join(target, prebuilt));

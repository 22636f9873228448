'use strict';
// npm install: nothing to do when prebuilt binaries match this platform
// and Node; otherwise the modules are built with CMake.
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { locate } = require('../lib/native');

if (locate('engine') && locate('exports')) process.exit(0);

const root = path.resolve(__dirname, '..');
const run = (args) => execFileSync('cmake', args, { cwd: root, stdio: 'inherit' });
try {
  run(['-S', '.', '-B', 'build', '-DCMAKE_BUILD_TYPE=Release']);
  run(['--build', 'build', '--parallel', '--target', 'glowsift_addon', 'glowsift_engine']);
} catch (error) {
  console.error(
    `glowsift: no prebuilt binary for ${process.platform}-${process.arch} (Node ABI ${process.versions.modules}), and the build failed` +
      ` (${error.code === 'ENOENT' ? 'cmake is not on PATH' : error.message}); install CMake 3.18+ and a C++20 compiler, then run \`npm rebuild glowsift\``,
  );
  process.exit(1);
}

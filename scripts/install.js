'use strict';
// npm install: nothing to do when prebuilt binaries match this platform
// and Node; otherwise the missing modules are built with CMake. The engine
// (the bake, the command line, the view) is what the install needs: when
// only the six exports cannot be built for this Node, the install goes on
// and loading one of them says what to run.
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { locate } = require('../lib/native');

const root = path.resolve(__dirname, '..');
const TARGETS = { engine: 'glowsift_engine', exports: 'glowsift_addon' };
const missing = Object.keys(TARGETS).filter((kind) => !locate(kind));
if (missing.length === 0) process.exit(0);

const where = `${process.platform}-${process.arch} (Node ABI ${process.versions.modules})`;
const why = (error) => (error.code === 'ENOENT' ? 'cmake is not on PATH' : error.message);
const cmake = (args) => execFileSync('cmake', args, { cwd: root, stdio: 'inherit' });

try {
  cmake(['-S', '.', '-B', 'build', '-DCMAKE_BUILD_TYPE=Release']);
} catch (error) {
  fail(error);
}
for (const kind of missing) {
  try {
    cmake(['--build', 'build', '--parallel', '--target', TARGETS[kind]]);
  } catch (error) {
    fail(error, kind);
  }
}

// Without the engine nothing works: the install fails. Without the exports
// alone, it warns and goes on.
function fail(error, kind) {
  const advice = 'install CMake 3.18+ and a C++20 compiler, then run `npm rebuild glowsift`';
  if (kind === undefined ? !locate('engine') : kind === 'engine') {
    console.error(`glowsift: no prebuilt binary for ${where}, and the build failed (${why(error)}); ${advice}`);
    process.exit(1);
  }
  console.error(
    `glowsift: warning: the six low-level exports could not be built for ${where} (${why(error)}); ` +
      `bake(), the command line and the view work; for the exports, ${advice}`,
  );
  process.exit(0);
}

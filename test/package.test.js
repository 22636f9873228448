'use strict';
// The package as a user gets it: packed, installed into an empty project
// with no compiler and no cmake on PATH (and again with --ignore-scripts),
// and baking there from its prebuilt binaries.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { tempDir } = require('./support/cli');
const { writeExr } = require('./support/exr');

const root = path.resolve(__dirname, '..');
const npm = (args, options) =>
  execFileSync('npm', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });

// A PATH holding node, npm and a shell for npm's scripts: no compiler, no cmake.
function bareBin() {
  const bin = path.join(tempDir(), 'bin');
  fs.mkdirSync(bin);
  for (const tool of ['node', 'npm', 'npx', 'sh']) {
    const real = spawnSync('which', [tool], { encoding: 'utf8' }).stdout.trim();
    fs.symlinkSync(real, path.join(bin, tool));
  }
  return bin;
}

test('the packed package installs without a compiler and bakes from its prebuilt binaries', async (t) => {
  const packs = tempDir();
  const [{ filename, files }] = JSON.parse(npm(['pack', '--json', '--pack-destination', packs], { cwd: root }));
  const names = files.map((f) => f.path);
  const platform = `${process.platform}-${process.arch}`;
  for (const file of [
    'LICENSE',
    'index.js',
    'index.d.ts',
    `prebuilds/${platform}/glowsift_engine.napi.node`,
    `prebuilds/${platform}/glowsift.abi${process.versions.modules}.node`,
  ])
    assert.ok(names.includes(file), `the package holds ${file}`);
  if (process.platform === 'linux') {
    const libraries = names.filter((n) => /^prebuilds\/[^/]+\/libOpenEXR-[\d_]+\.so/.test(n));
    assert.equal(libraries.length, 1, 'the OpenEXR library beside the engine');
    assert.ok(
      names.some((n) => /licenses\/libopenexr[\w-]*\.copyright$/.test(n)),
      'with its licence',
    );
  }
  assert.ok(
    !names.some((n) => n.startsWith('test/') || n.startsWith('bench/') || n.startsWith('build/')),
    'no tests, benchmarks or build folder',
  );
  assert.ok(!fs.existsSync(path.join(root, 'prebuilds')), 'packing leaves no prebuilds folder behind');

  const env = { ...process.env, PATH: bareBin() };
  for (const extra of [[], ['--ignore-scripts']]) {
    await t.test(extra.join(' ') || 'with its install script', () => {
      const project = tempDir();
      fs.writeFileSync(path.join(project, 'package.json'), '{ "name": "user", "version": "1.0.0", "private": true }\n');
      npm(['install', '--no-audit', '--no-fund', '--prefer-offline', ...extra, path.join(packs, filename)], {
        cwd: project,
        env,
      });
      assert.ok(!fs.existsSync(path.join(project, 'node_modules', 'glowsift', 'build')), 'nothing was built');
      assert.ok(!fs.existsSync(path.join(project, 'node_modules', 'three')), 'three is not installed');
      fs.writeFileSync(path.join(project, 'sky.exr'), writeExr(64, 32, new Float32Array(64 * 32 * 3).fill(1.5)));
      const bakeExr = [
        'glowsift',
        'bake',
        'sky.exr',
        '--out',
        'exr-lighting',
        '--size',
        '32',
        '--levels',
        '3',
        '--quiet',
      ];
      execFileSync('npx', bakeExr, { cwd: project, env, encoding: 'utf8' });
      assert.ok(fs.existsSync(path.join(project, 'exr-lighting', 'specular.ktx2')));
      hidingTheSystemOpenExr(t, `npx ${bakeExr.join(' ')}`, { cwd: project, env });
      const script = `require('glowsift').bake(undefined, { size: 16, levels: 2, out: 'lighting' }).then((r) => console.log(r.manifest.files.length))`;
      const out = execFileSync('node', ['-e', script], { cwd: project, env, encoding: 'utf8' });
      assert.equal(out.trim(), '10');
      const exports = execFileSync(
        'node',
        ['-e', "const g = require('glowsift'); const m = new Float32Array(12); g.test1(m, 2, 1); console.log(m[0])"],
        { cwd: project, env, encoding: 'utf8' },
      );
      assert.equal(exports.trim(), '1');
      // The view serves its page and the browser's KTX2 reader from the installed package.
      const served = `require('glowsift').view('lighting').then(async (v) => {
        const codes = [];
        for (const p of ['', 'page.mjs', 'ktx-parse.js', 'bake/specular.ktx2']) codes.push((await fetch(v.url + p)).status);
        console.log(codes.join(' '));
        await v.close();
      })`;
      assert.equal(
        execFileSync('node', ['-e', served], { cwd: project, env, encoding: 'utf8' }).trim(),
        '200 200 200 200',
      );
    });
  }
});

// Runs `command` with the system's OpenEXR libraries hidden (a private
// mount namespace binds /dev/null over each), so that only the package's
// own copies can load; skipped where namespaces are not allowed.
function hidingTheSystemOpenExr(t, command, options) {
  const systemCopies = fs
    .readdirSync('/usr/lib/x86_64-linux-gnu', { withFileTypes: true })
    .filter((e) => e.isFile() && /^lib(OpenEXR|OpenEXRCore|OpenEXRUtil|Iex|IlmThread|Imath)-[\d_]+\.so\./.test(e.name))
    .map((e) => path.join('/usr/lib/x86_64-linux-gnu', e.name));
  if (process.platform !== 'linux' || spawnSync('unshare', ['-m', 'true']).status !== 0)
    return t.diagnostic('no private mount namespace here: the load without the system OpenEXR is not tried');
  const mount = spawnSync('which', ['mount'], { encoding: 'utf8' }).stdout.trim();
  const hide = systemCopies.map((f) => `${mount} --bind /dev/null ${f}`).join(' && ');
  // The local build, which has no copies beside it, must then fail to load.
  const local = JSON.stringify(path.join(root, 'build', 'glowsift_engine.node'));
  const probe = `${hide} && node -e 'require(${local})' 2>/dev/null; echo $?`;
  assert.notEqual(execFileSync('/usr/bin/unshare', ['-m', '/bin/sh', '-c', probe], options).toString().trim(), '0');
  // The package's own prebuilt engine, whatever build the suite runs on.
  const env = { ...options.env };
  delete env.GLOWSIFT_ENGINE;
  delete env.GLOWSIFT_ADDON;
  execFileSync('/usr/bin/unshare', ['-m', '/bin/sh', '-c', `${hide} && ${command}`], { ...options, env });
}

test('without a binary for the platform, the error says what to run', () => {
  // A copy of the loader in a folder with neither prebuilds nor a build.
  const copy = path.join(tempDir(), 'lib');
  fs.mkdirSync(copy);
  fs.copyFileSync(path.join(root, 'lib', 'native.js'), path.join(copy, 'native.js'));
  const env = { ...process.env };
  delete env.GLOWSIFT_ENGINE;
  const child = spawnSync(
    process.execPath,
    ['-e', `require(${JSON.stringify(path.join(copy, 'native.js'))}).engine()`],
    { encoding: 'utf8', env },
  );
  assert.notEqual(child.status, 0);
  assert.match(
    child.stderr,
    /glowsift: no native module for \S+ \(Node ABI \d+\): there is no prebuilt one for this platform and no local build; run `npm rebuild glowsift` with CMake 3\.18\+ and a C\+\+20 compiler on PATH/,
  );
});

test('with no binary of the six exports for this Node and no cmake, the install still succeeds and the bake works', () => {
  // The package's own files with the engine's prebuilt binary only.
  const pkg = path.join(tempDir(), 'glowsift');
  for (const part of ['package.json', 'index.js', 'lib', 'scripts'])
    fs.cpSync(path.join(root, part), path.join(pkg, part), { recursive: true });
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(pkg, 'node_modules'));
  const { PLATFORM, MODULES } = require('../lib/native');
  fs.mkdirSync(path.join(pkg, 'prebuilds', PLATFORM), { recursive: true });
  fs.copyFileSync(
    path.join(root, 'build', MODULES.engine.built),
    path.join(pkg, 'prebuilds', PLATFORM, MODULES.engine.prebuilt),
  );
  const env = { ...process.env, PATH: bareBin(), GLOWSIFT_ADDON: '', GLOWSIFT_ENGINE: '' };
  const install = spawnSync(process.execPath, ['scripts/install.js'], { cwd: pkg, env, encoding: 'utf8' });
  assert.equal(install.status, 0, install.stderr);
  assert.match(
    install.stderr,
    /warning: the six low-level exports could not be built .* bake\(\), the command line and the view work/,
  );
  const script = `const g = require('.');
    g.bake(undefined, { size: 8, levels: 1 }).then((r) => {
      try { g.prefilter; } catch (e) { console.log(r.levels.length, e.message); }
    });`;
  const use = spawnSync(process.execPath, ['-e', script], { cwd: pkg, env, encoding: 'utf8' });
  assert.equal(use.status, 0, use.stderr);
  assert.match(use.stdout, /^1 glowsift: no native module .*npm rebuild glowsift/);
});

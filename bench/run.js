'use strict';
// npm run bench: times each export on the sizes below for the current build
// and for an older commit built in its own folder, side by side in one run,
// with the pool's default size and with GLOWSIFT_THREADS=1; then times a
// bake phase by phase (bench/bake.js) and runs the C++ micro-benchmarks of
// the kernels.
//
//   node bench/run.js [--baseline REV] [--runs N] [--only OP,OP] [--skip-kernels]
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
// The last commit before the pool, the per-call tables and the vector lanes.
const DEFAULT_BASELINE = '2986dbd07b1a6c0b75e4c7241287fd0c67cb3061';
const ALL_OPS = ['prefilter', 'prefilterSmooth', 'prefilterDiff', 'getCubmap', 'calcSH9', 'nextlevel', 'test1'];

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
}

function sh(command, args, cwd) {
  execFileSync(command, args, { cwd, stdio: ['ignore', 'ignore', 'inherit'] });
}

// Builds `rev` from its own tree under build/bench-baseline/<rev>; returns the module's path.
function buildBaseline(rev) {
  const hash = execFileSync('git', ['rev-parse', rev], { cwd: root, encoding: 'utf8' }).trim();
  const dir = path.join(root, 'build', 'bench-baseline', hash);
  const module = path.join(dir, 'build', 'glowsift.node');
  if (!fs.existsSync(module)) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(path.join(dir, 'src'), { recursive: true });
    const archive = execFileSync('git', ['archive', hash], { cwd: root, maxBuffer: 1 << 28 });
    execFileSync('tar', ['-x', '-C', path.join(dir, 'src')], { input: archive });
    sh('cmake', ['-S', 'src', '-B', 'build', '-DCMAKE_BUILD_TYPE=Release', '-DGLOWSIFT_TESTS=OFF'], dir);
    sh('cmake', ['--build', 'build', '--parallel'], dir);
  }
  return { hash, module };
}

// Median seconds of `runs` timed calls in a fresh child process.
function measure(module, op, runs, threads) {
  const env = { ...process.env };
  if (threads) env.GLOWSIFT_THREADS = threads;
  else delete env.GLOWSIFT_THREADS;
  const child = spawnSync(process.execPath, [path.join(__dirname, 'measure.js'), module, op, String(runs)], {
    env,
    stdio: ['ignore', 'ignore', 'inherit', 'pipe'],
  });
  if (child.status !== 0) throw new Error(`${op} failed on ${module}`);
  const seconds = JSON.parse(child.output[3].toString()).sort((a, b) => a - b);
  return seconds[Math.floor(seconds.length / 2)];
}

const runs = Number(option('--runs', '5'));
const OPS = option('--only', ALL_OPS.join(',')).split(',');
const baseline = buildBaseline(option('--baseline', DEFAULT_BASELINE));
const current = path.join(root, 'build', 'glowsift.node');
console.log(`${os.availableParallelism()} cores; baseline ${baseline.hash.slice(0, 10)}; median of ${runs} runs`);
console.log('op             threads   baseline s   current s   speed-up');
for (const threads of [undefined, '1']) {
  for (const op of OPS) {
    const before = measure(baseline.module, op, runs, threads);
    const after = measure(current, op, runs, threads);
    const label = threads ? '1' : String(os.availableParallelism());
    console.log(
      `${op.padEnd(14)} ${label.padStart(7)} ${before.toFixed(4).padStart(12)} ${after.toFixed(4).padStart(11)} ${(before / after).toFixed(1).padStart(9)}x`,
    );
  }
}

const ceiling = path.join(root, 'build', 'glowsift_ceiling');
if (fs.existsSync(ceiling)) {
  console.log('\nHow far this machine scales the work at all:');
  execFileSync(ceiling, [String(os.availableParallelism())], {
    stdio: 'inherit',
    env: { ...process.env, GLOWSIFT_THREADS: '1' },
  });
}

// The default bake, the face sizes of the comparisons in bench/README.md,
// a large panorama and an OpenEXR one: the latency figures of each.
console.log('\nThe bake, phase by phase:');
for (const args of [
  [],
  ['--size', '128'],
  ['--size', '1024', '--runs', '1'],
  ['--width', '8192', '--runs', '1'],
  ['--exr'],
])
  execFileSync(process.execPath, [path.join(__dirname, 'bake.js'), ...args], { stdio: 'inherit' });

console.log('\nReading a panorama, paired:');
for (const args of [[], ['--width', '8192', '--runs', '3']])
  execFileSync(process.execPath, [path.join(__dirname, 'read.js'), ...args], { stdio: 'inherit' });

const kernels = path.join(root, 'build', 'glowsift_bench');
if (!process.argv.includes('--skip-kernels') && fs.existsSync(kernels)) {
  console.log('\nC++ kernels, GLOWSIFT_THREADS=1:');
  execFileSync(kernels, ['--benchmark_min_time=0.2'], {
    stdio: 'inherit',
    env: { ...process.env, GLOWSIFT_THREADS: '1' },
  });
}

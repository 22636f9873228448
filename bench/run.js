'use strict';
// npm run bench: times each export on the sizes below for the current build
// and for an older commit built in its own folder, then the bake phase by
// phase (bench/bake.js) for the current tree and an older one, then the C++
// micro-benchmarks of the kernels. Every comparison is paired: the two
// builds' runs alternate, round after round, each in a fresh process, so
// that the machine's drift falls on both alike; each figure is the median
// over the rounds, and the ratio is the median of the rounds' own ratios.
//
//   node bench/run.js [--baseline REV] [--bake-baseline REV] [--rounds N] [--runs N] [--only OP,OP]
//                     [--skip-exports] [--skip-bakes] [--skip-kernels]
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { option, textOption, texturedSky } = require('./support');

const root = path.resolve(__dirname, '..');
// The last commit before the pool, the per-call tables and the vector lanes.
const DEFAULT_BASELINE = '2986dbd07b1a6c0b75e4c7241287fd0c67cb3061';
// The last commit before the renderers' chains, the suns' add-back and the
// bake's fixed costs were made cheap.
const DEFAULT_BAKE_BASELINE = 'ee79e96';
const ALL_OPS = ['prefilter', 'prefilterSmooth', 'prefilterDiff', 'getCubmap', 'calcSH9', 'nextlevel', 'test1'];

const flag = (name) => process.argv.includes(name);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function sh(command, args, cwd) {
  execFileSync(command, args, { cwd, stdio: ['ignore', 'ignore', 'inherit'] });
}

// Builds `rev` from its own tree under build/bench-baseline/<rev>/src, its
// modules in that tree's build/ where its own loader looks; returns the tree.
function buildBaseline(rev) {
  const hash = execFileSync('git', ['rev-parse', rev], { cwd: root, encoding: 'utf8' }).trim();
  const tree = path.join(root, 'build', 'bench-baseline', hash, 'src');
  if (!fs.existsSync(path.join(tree, 'build', 'glowsift.node'))) {
    fs.rmSync(tree, { recursive: true, force: true });
    fs.mkdirSync(tree, { recursive: true });
    const archive = execFileSync('git', ['archive', hash], { cwd: root, maxBuffer: 1 << 28 });
    execFileSync('tar', ['-x', '-C', tree], { input: archive });
    sh('cmake', ['-S', '.', '-B', 'build', '-DCMAKE_BUILD_TYPE=Release', '-DGLOWSIFT_TESTS=OFF'], tree);
    sh('cmake', ['--build', 'build', '--parallel'], tree);
  }
  return { hash, tree };
}

// `measure(build)` for the baseline and the current build, `rounds` times,
// alternating which goes first; { before, after, ratio } of the medians.
function paired(rounds, measure) {
  const before = [];
  const after = [];
  for (let r = 0; r < rounds; r++) {
    if (r % 2 === 0) {
      before.push(measure('baseline'));
      after.push(measure('current'));
    } else {
      after.push(measure('current'));
      before.push(measure('baseline'));
    }
  }
  return { before, after, ratio: median(after.map((a, r) => a / before[r])) };
}

// Median seconds of `runs` timed calls of an export in a fresh child process.
function measureExport(module, op, runs, threads) {
  const env = { ...process.env };
  if (threads) env.GLOWSIFT_THREADS = threads;
  else delete env.GLOWSIFT_THREADS;
  const child = spawnSync(process.execPath, [path.join(__dirname, 'measure.js'), module, op, String(runs)], {
    env,
    stdio: ['ignore', 'ignore', 'inherit', 'pipe'],
  });
  if (child.status !== 0) throw new Error(`${op} failed on ${module}`);
  return median(JSON.parse(child.output[3].toString()));
}

function exportsTable(rounds, runs) {
  const ops = textOption('--only', ALL_OPS.join(',')).split(',');
  const baseline = buildBaseline(textOption('--baseline', DEFAULT_BASELINE));
  const modules = {
    baseline: path.join(baseline.tree, 'build', 'glowsift.node'),
    current: path.join(root, 'build', 'glowsift.node'),
  };
  console.log(
    `${os.availableParallelism()} cores; exports against ${baseline.hash.slice(0, 10)}, paired over ${rounds} rounds`,
  );
  console.log('op             threads   baseline s   current s   current / baseline');
  for (const threads of [undefined, '1']) {
    for (const op of ops) {
      const { before, after, ratio } = paired(rounds, (build) => measureExport(modules[build], op, runs, threads));
      const label = threads ? '1' : String(os.availableParallelism());
      console.log(
        `${op.padEnd(14)} ${label.padStart(7)} ${median(before).toFixed(4).padStart(12)} ${median(after).toFixed(4).padStart(11)} ${ratio.toFixed(3).padStart(12)}`,
      );
    }
  }
}

// One bake of bench/bake.js with the tree at `tree`: its figures.
function measureBake(tree, args) {
  const child = spawnSync(
    process.execPath,
    [path.join(__dirname, 'bake.js'), ...args, '--root', tree, '--json', '--runs', '1'],
    {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'inherit'],
      maxBuffer: 1 << 24,
    },
  );
  if (child.status !== 0) throw new Error(`bench/bake.js ${args.join(' ')} failed on ${tree}`);
  return JSON.parse(child.stdout.trim().split('\n').at(-1));
}

// The bake, phase by phase: the default one and the face sizes, panoramas
// and file kinds of bench/README.md, each paired with the baseline tree
// (BENCH_BAKES, JSON, replaces the list).
const BAKES = process.env.BENCH_BAKES
  ? JSON.parse(process.env.BENCH_BAKES)
  : [[], ['--size', '128'], ['--size', '512', '--width', '2048'], ['--size', '1024'], ['--width', '8192'], ['--exr']];
function bakesTable(rounds) {
  const baseline = buildBaseline(textOption('--bake-baseline', DEFAULT_BAKE_BASELINE));
  const trees = { baseline: baseline.tree, current: root };
  console.log(`\nThe bake against ${baseline.hash.slice(0, 10)}, paired over ${rounds} rounds (ms):`);
  for (const args of BAKES) {
    const runs = [];
    const { ratio } = paired(rounds, (build) => {
      const figures = measureBake(trees[build], args);
      runs.push({ build, figures });
      return figures.total;
    });
    console.log(`\n  bench/bake.js ${args.join(' ') || '(defaults)'}:  current / baseline ${ratio.toFixed(3)}`);
    console.log(`  ${'phase'.padEnd(70)} ${'baseline'.padStart(9)} ${'current'.padStart(9)}`);
    const of = (build, pick) => median(runs.filter((r) => r.build === build).map((r) => pick(r.figures)));
    const phases = [...new Set(runs.flatMap((r) => Object.keys(r.figures.phases)))];
    const row = (label, pick) =>
      console.log(
        `  ${label.padEnd(70)} ${of('baseline', pick).toFixed(1).padStart(9)} ${of('current', pick).toFixed(1).padStart(9)}`,
      );
    for (const phase of phases) row(phase, (f) => f.phases[phase] ?? 0);
    row('bake(), file to files', (f) => f.total);
    row('longest event-loop gap', (f) => f.longest);
    row('first progress report', (f) => f.first);
  }
}

// What files and the suns cost at face 512 on a 2048 x 1024 sky with eight
// suns: the bake with every file against the same without files, and
// against its --split-sun bake, for each tree, each pair's runs alternating.
function ratiosTable(rounds) {
  const baseline = buildBaseline(textOption('--bake-baseline', DEFAULT_BAKE_BASELINE));
  const common = ['--size', '512', '--width', '2048', '--suns'];
  console.log(`\nFace 512, a 2048 x 1024 sky with eight suns, paired over ${rounds} rounds (bake(), ms):`);
  console.log(
    `  ${'tree'.padEnd(12)} ${'files'.padStart(7)} ${'none'.padStart(7)} ${'ratio'.padStart(7)}   ${'split'.padStart(7)} ${'ratio'.padStart(7)}`,
  );
  for (const [name, tree] of [
    ['baseline', baseline.tree],
    ['current', root],
  ]) {
    // "baseline" here is the bake with every file, "current" the one it is set against.
    const total = (extra) => measureBake(tree, [...common, ...extra]).total;
    const none = paired(rounds, (build) => total(build === 'baseline' ? [] : ['--no-out']));
    const split = paired(rounds, (build) => total(build === 'baseline' ? [] : ['--split-sun']));
    console.log(
      `  ${name.padEnd(12)} ${median(none.before).toFixed(0).padStart(7)} ${median(none.after).toFixed(0).padStart(7)} ${(1 / none.ratio).toFixed(3).padStart(7)}   ${median(split.after).toFixed(0).padStart(7)} ${(1 / split.ratio).toFixed(3).padStart(7)}`,
    );
  }
}

// UASTC HDR against half floats: the bake with every file, each in a fresh
// process (the encoder's workers start in it), paired.
function formatsTable(rounds) {
  console.log(`\n--format uastc-hdr against rgba16f, bake() in a fresh process, paired over ${rounds} rounds (ms):`);
  console.log(`  ${'arguments'.padEnd(40)} ${'rgba16f'.padStart(9)} ${'uastc-hdr'.padStart(9)} ${'ratio'.padStart(7)}`);
  for (const args of [
    ['--size', '256'],
    ['--size', '512', '--width', '2048'],
  ]) {
    const { before, after, ratio } = paired(rounds, (build) => {
      const format = build === 'baseline' ? 'rgba16f' : 'uastc-hdr';
      return measureBake(root, [...args, '--format', format]).total;
    });
    console.log(
      `  ${args.join(' ').padEnd(40)} ${median(before).toFixed(0).padStart(9)} ${median(after).toFixed(0).padStart(9)} ${ratio.toFixed(3).padStart(7)}`,
    );
  }
}

// The command line's wall time, process start to exit, for the faces of
// the comparisons in bench/README.md: what a build pipeline waits for,
// node's start and the process's fixed costs included.
async function commandLineTable(rounds) {
  const baseline = buildBaseline(textOption('--bake-baseline', DEFAULT_BAKE_BASELINE));
  const trees = { baseline: baseline.tree, current: root };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glowsift-bench-'));
  try {
    const g = require(root);
    const { encodeHdr } = require('../lib/formats/hdr');
    const [width, height] = [1024, 512];
    const input = path.join(dir, 'sky.hdr');
    fs.writeFileSync(input, await encodeHdr(width, height, texturedSky(g, width)));
    console.log(`\nglowsift bake of a ${width} x ${height} .hdr, wall time, paired over ${rounds} rounds (ms):`);
    console.log(
      `  ${'arguments'.padEnd(40)} ${'baseline'.padStart(9)} ${'current'.padStart(9)} ${'ratio'.padStart(7)}`,
    );
    for (const args of [
      ['--size', '64'],
      ['--size', '128'],
      ['--size', '128', '--targets', 'ktx'],
      ['--size', '256'],
    ]) {
      const { before, after, ratio } = paired(rounds, (build) => {
        const start = performance.now();
        const cli = path.join(trees[build], 'bin', 'glowsift.js');
        const out = path.join(dir, `out-${build}`);
        const child = spawnSync(process.execPath, [cli, 'bake', input, '--out', out, '--force', ...args], {
          stdio: 'ignore',
        });
        if (child.status !== 0) throw new Error(`glowsift bake ${args.join(' ')} failed on ${trees[build]}`);
        return performance.now() - start;
      });
      console.log(
        `  ${args.join(' ').padEnd(40)} ${median(before).toFixed(0).padStart(9)} ${median(after).toFixed(0).padStart(9)} ${ratio.toFixed(3).padStart(7)}`,
      );
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const rounds = option('--rounds', 5);
  if (!flag('--skip-exports')) exportsTable(rounds, option('--runs', 3));

  const ceiling = path.join(root, 'build', 'glowsift_ceiling');
  if (!flag('--skip-exports') && fs.existsSync(ceiling)) {
    console.log('\nHow far this machine scales the work at all:');
    execFileSync(ceiling, [String(os.availableParallelism())], {
      stdio: 'inherit',
      env: { ...process.env, GLOWSIFT_THREADS: '1' },
    });
  }

  if (!flag('--skip-bakes')) {
    bakesTable(rounds);
    ratiosTable(rounds);
    formatsTable(rounds);
    await commandLineTable(2 * rounds);
    console.log('\nReading a panorama, paired:');
    for (const args of [[], ['--width', '8192', '--runs', '3']])
      execFileSync(process.execPath, [path.join(__dirname, 'read.js'), ...args], { stdio: 'inherit' });
  }

  const kernels = path.join(root, 'build', 'glowsift_bench');
  if (!flag('--skip-kernels') && fs.existsSync(kernels)) {
    console.log('\nC++ kernels, GLOWSIFT_THREADS=1:');
    execFileSync(kernels, ['--benchmark_min_time=0.2'], {
      stdio: 'inherit',
      env: { ...process.env, GLOWSIFT_THREADS: '1' },
    });
  }
}

main();

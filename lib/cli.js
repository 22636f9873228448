'use strict';
// glowsift bake [INPUT] --out DIR: the bake in a child process, whose stdout
// (the exports' progress lines and the bake's events) this process reads and
// turns into one progress bar on stderr, or a line per step when stderr is
// not a terminal. Nothing from the exports reaches the terminal raw.
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');
const { options: checkOptions, DEFAULTS } = require('./bake');
const { BakeError } = require('./errors');
const { EVENT } = require('./bake-child');

const USAGE = `Usage: glowsift bake [INPUT] --out DIR [options]

Bakes image-based lighting from a lat-long (equirectangular, 2:1) panorama.

  INPUT                a Radiance .hdr or OpenEXR .exr panorama; without it,
                       the built-in test environment at 512 x 256
  --out DIR            the folder to write into, made if needed
  --size N             working width: the input is halved until it is at
                       most N texels wide (default ${DEFAULTS.size})
  --levels N           specular levels (default ${DEFAULTS.levels}): level k is the working
                       map halved k times and prefiltered at roughness
                       k / (N - 1)
  --irradiance-size N  the irradiance is computed on the working map halved
                       until it is at most N wide (default ${DEFAULTS.irradianceSize})
  --format F           cube map texels: rgba16f (default) or rgba32f
  --quiet              print nothing but errors
  -h, --help           show this text

Writes into DIR: specular_K.hdr for each level and irradiance.hdr (lat-long),
specular.ktx2 (the levels' cube faces as one mip chain) and irradiance.ktx2,
preview.png (a contact sheet) and manifest.json (every file, its level and
roughness, the SH9 coefficients and matrices, the input and the options).
`;

const VALUE_OPTIONS = { '--out': 'out', '--size': 'size', '--levels': 'levels', '--irradiance-size': 'irradianceSize', '--format': 'format' };
const NUMBER_OPTIONS = new Set(['size', 'levels', 'irradianceSize']);

function parse(argv) {
  const [command, ...rest] = argv;
  if (command === '-h' || command === '--help' || command === undefined) return { help: true };
  if (command !== 'bake') throw new BakeError(`unknown command ${command} (try glowsift bake --help)`);
  const parsed = { options: {}, quiet: false };
  for (let i = 0; i < rest.length; i++) {
    const arg = rest[i];
    if (arg === '-h' || arg === '--help') return { help: true };
    if (arg === '--quiet') {
      parsed.quiet = true;
    } else if (arg in VALUE_OPTIONS) {
      const key = VALUE_OPTIONS[arg];
      const value = rest[++i];
      if (value === undefined) throw new BakeError(`${arg} needs a value`);
      if (key === 'out') parsed.out = value;
      else parsed.options[key] = NUMBER_OPTIONS.has(key) ? Number(value) : value;
    } else if (arg.startsWith('-')) {
      throw new BakeError(`unknown option ${arg} (try glowsift bake --help)`);
    } else if (parsed.input === undefined) {
      parsed.input = arg;
    } else {
      throw new BakeError(`one INPUT at a time; got ${parsed.input} and ${arg}`);
    }
  }
  if (parsed.out === undefined) throw new BakeError('--out DIR is required');
  checkOptions(parsed.options);
  return parsed;
}

const clock = (ms) => {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};

// Follows the bake's events and progress lines; shows them on `stream`.
class Progress {
  constructor(stream, quiet) {
    this.stream = stream;
    this.quiet = quiet;
    this.bar = stream.isTTY && !quiet;
    this.start = Date.now();
    this.costs = [1];
    this.step = null;
    this.drawn = 0;
  }

  fraction() {
    if (!this.step) return 0;
    const total = this.costs.reduce((a, b) => a + b, 0);
    const done = this.costs.slice(0, this.step.index).reduce((a, b) => a + b, 0);
    const within = this.step.rows > 0 ? Math.min(1, this.rowsSeen / this.step.rows) : 0;
    return (done + this.costs[this.step.index] * within) / total;
  }

  draw(force = false) {
    if (!this.bar || (!force && Date.now() - this.drawn < 100)) return;
    this.drawn = Date.now();
    const f = this.fraction();
    const elapsed = Date.now() - this.start;
    const width = 24;
    const filled = Math.round(f * width);
    const left = f > 0.02 ? `, ~${clock((elapsed * (1 - f)) / f)} left` : '';
    const label = this.step ? this.step.label : 'loading';
    this.stream.write(`\r\x1b[K[${'#'.repeat(filled)}${'.'.repeat(width - filled)}] ${String(Math.floor(f * 100)).padStart(3)}% ${label}  ${clock(elapsed)}${left}`);
  }

  line(text) {
    if (this.quiet) return;
    if (this.bar) this.stream.write('\r\x1b[K');
    this.stream.write(`glowsift: ${text}\n`);
  }

  event(e) {
    if (e.type === 'plan') this.costs = e.costs;
    if (e.type === 'loaded') {
      if (!this.bar) this.line(`${e.source}: ${e.width} x ${e.height}`);
    } else if (e.type === 'step') {
      this.step = e;
      this.rowsSeen = 0;
      if (this.bar) this.draw(true);
      else this.line(`[${e.index + 1}/${e.count}] ${e.label}`);
    }
  }

  progressLine() {
    this.rowsSeen += 1;
    this.draw();
  }

  finish() {
    if (this.bar) this.stream.write('\r\x1b[K');
  }
}

// Runs the bake in a child; resolves to the process exit code.
function runBake({ input, out, options, quiet }, stderr) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [path.join(__dirname, 'bake-child.js'), JSON.stringify({ input, out, options })], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const progress = new Progress(stderr, quiet);
    let outcome = null;
    let childErrors = '';
    child.stderr.on('data', (chunk) => (childErrors += chunk));
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      if (line.startsWith(EVENT)) {
        const e = JSON.parse(line.slice(EVENT.length));
        if (e.type === 'done' || e.type === 'error') outcome = e;
        else progress.event(e);
      } else if (line.startsWith('y=')) {
        progress.progressLine();
      }
    });
    child.on('close', (code) => {
      progress.finish();
      if (outcome?.type === 'done' && code === 0) {
        for (const note of outcome.notes) progress.line(`note: ${note}`);
        progress.line(`baked ${outcome.files.length} files into ${out} in ${((Date.now() - progress.start) / 1000).toFixed(1)} s`);
        resolve(0);
        return;
      }
      const message = outcome?.type === 'error' ? outcome.message : `the bake stopped unexpectedly (exit ${code}) ${childErrors.trim()}`;
      stderr.write(`glowsift: ${message}\n`);
      resolve(1);
    });
  });
}

async function main(argv, { stdout = process.stdout, stderr = process.stderr } = {}) {
  let parsed;
  try {
    parsed = parse(argv);
  } catch (error) {
    if (!(error instanceof BakeError)) throw error;
    stderr.write(`glowsift: ${error.message}\n`);
    return 2;
  }
  if (parsed.help) {
    stdout.write(USAGE);
    return 0;
  }
  return runBake(parsed, stderr);
}

module.exports = { main, USAGE };

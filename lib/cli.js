'use strict';
// glowsift bake [INPUT] --out DIR: the bake in this process, its progress as
// one bar on stderr, or a line per step when stderr is not a terminal.
// Ctrl-C cancels it, leaving DIR as it was.
const { bake } = require('./bake');
const { DEFAULTS, SIZE } = require('./options');
const { BakeError } = require('./errors');
const { version } = require('../package.json');

const USAGE = `Usage: glowsift bake [INPUT] --out DIR [options]

Bakes image-based lighting from a lat-long (equirectangular, 2:1) panorama.

  INPUT                a Radiance .hdr or OpenEXR .exr panorama; without it,
                       the built-in test environment at 512 x 256
  --out DIR            the folder to write into, made if needed; it is
                       replaced as a whole once the new bake is complete
  --size N             cube face size of level 0, a power of two (default
                       ${SIZE.cube}); with --exact, the working width: the input is
                       halved until it is at most N wide (default ${SIZE.exact})
  --levels N           specular levels (default ${DEFAULTS.levels}): level k has faces of
                       N / 2^k and roughness k / (levels - 1)
  --samples N          core samples of the narrowest GGX lobes (default ${DEFAULTS.samples})
  --format F           cube map texels: rgba16f (default) or rgba32f
  --exact              the six exports' pipeline instead: lat-long levels
                       halved with nextlevel, prefilter, prefilterDiff on
                       --irradiance-size N (default ${DEFAULTS.irradianceSize}), calcSH9, getCubmap
  --force              replace DIR even when it holds files no earlier bake
                       wrote (they are lost)
  --repair             set NaN and infinite input values to 0 and leave out
                       an EXPOSURE that is not a positive number, instead of
                       refusing the input; manifest.json notes it
  --max-texels N       the largest input taken, in texels (default ${DEFAULTS.maxTexels})
  --quiet              print nothing but errors
  -h, --help           show this text
  -v, --version        print the version

Writes into DIR: specular.ktx2 (every level a mip of one cube map),
irradiance.ktx2 (E / pi, 32 x 32 faces), dfg.ktx2 and dfg.png (the split-sum
table), specular_K.hdr and irradiance.hdr (lat-long), preview.png (a labelled
contact sheet) and manifest.json (every file with its level and roughness,
the SH9 of the radiance and of the irradiance, the conventions, the input and
the options).
`;

const VALUE_OPTIONS = {
  '--out': 'out',
  '--size': 'size',
  '--levels': 'levels',
  '--irradiance-size': 'irradianceSize',
  '--format': 'format',
  '--max-texels': 'maxTexels',
  '--samples': 'samples',
};
const NUMBER_OPTIONS = new Set(['size', 'levels', 'irradianceSize', 'maxTexels', 'samples']);
const FLAGS = { '--force': 'force', '--repair': 'repair', '--exact': 'exact' };

// The command line as { input, options, quiet }, { help } or { version };
// the options' values are checked by bake() itself.
function parse(argv) {
  const [command, ...rest] = argv;
  if (command === '-h' || command === '--help' || command === undefined) return { help: true };
  if (command === '--version' || command === '-v') return { version: true };
  if (command !== 'bake') throw new BakeError(`unknown command ${command} (try glowsift bake --help)`);
  const parsed = { options: {}, quiet: false };
  for (let i = 0; i < rest.length; i++) {
    const arg = rest[i];
    if (arg === '-h' || arg === '--help') return { help: true };
    if (arg === '--quiet') {
      parsed.quiet = true;
    } else if (arg in FLAGS) {
      parsed.options[FLAGS[arg]] = true;
    } else if (arg in VALUE_OPTIONS) {
      const key = VALUE_OPTIONS[arg];
      const value = rest[++i];
      if (value === undefined) throw new BakeError(`${arg} needs a value`);
      parsed.options[key] = NUMBER_OPTIONS.has(key) ? Number(value) : value;
    } else if (arg.startsWith('-')) {
      throw new BakeError(`unknown option ${arg} (try glowsift bake --help)`);
    } else if (parsed.input === undefined) {
      parsed.input = arg;
    } else {
      throw new BakeError(`one INPUT at a time; got ${parsed.input} and ${arg}`);
    }
  }
  if (parsed.options.out === undefined) throw new BakeError('--out DIR is required');
  return parsed;
}

const clock = (ms) => {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};

// Shows the bake's progress on `stream`: a bar redrawn at most every 100 ms
// on a terminal, else a line per step; nothing with --quiet.
class Progress {
  constructor(stream, quiet) {
    this.stream = stream;
    this.quiet = quiet;
    this.bar = stream.isTTY && !quiet;
    this.start = Date.now();
    this.last = { fraction: 0, step: -1, label: 'loading' };
    this.drawn = 0;
  }

  update(p) {
    const newStep = p.step !== this.last.step;
    this.last = p;
    if (this.bar) this.draw(newStep);
    else if (newStep && p.step < p.steps) this.line(`[${p.step + 1}/${p.steps}] ${p.label}`);
  }

  draw(force = false, suffix = '') {
    if (!force && Date.now() - this.drawn < 100) return;
    this.drawn = Date.now();
    const f = this.last.fraction;
    const elapsed = Date.now() - this.start;
    const width = 24;
    const filled = Math.round(f * width);
    const left = f > 0.02 && !suffix ? `, ~${clock((elapsed * (1 - f)) / f)} left` : '';
    this.stream.write(
      `\r\x1b[K[${'#'.repeat(filled)}${'.'.repeat(width - filled)}] ${String(Math.floor(f * 100)).padStart(3)}% ${this.last.label}  ${clock(elapsed)}${left}${suffix}`,
    );
  }

  line(text) {
    if (this.quiet) return;
    if (this.bar) this.stream.write('\r\x1b[K');
    this.stream.write(`glowsift: ${text}\n`);
  }

  // The bar's line ends with `word` ("cancelled"); without a bar, a line says it.
  end(word) {
    if (this.bar) {
      this.draw(true, `  ${word}`);
      this.stream.write('\n');
    } else {
      this.line(word);
    }
  }

  clear() {
    if (this.bar) this.stream.write('\r\x1b[K');
  }
}

const CANCELLED = 130;

// Runs the bake; resolves to the exit code. SIGINT cancels it.
async function runBake({ input, options, quiet }, stderr) {
  const progress = new Progress(stderr, quiet);
  const controller = new AbortController();
  const cancel = () => controller.abort();
  process.once('SIGINT', cancel);
  try {
    const result = await bake(input, { ...options, signal: controller.signal, onProgress: (p) => progress.update(p) });
    progress.clear();
    for (const note of result.manifest.notes) progress.line(`note: ${note}`);
    const count = result.manifest.files.length + 1;
    const { source, width, height } = result.input;
    const seconds = ((Date.now() - progress.start) / 1000).toFixed(1);
    progress.line(`baked ${count} files from ${source}, ${width} x ${height}, into ${options.out} in ${seconds} s`);
    return 0;
  } catch (error) {
    if (error.name === 'AbortError') {
      progress.end('cancelled');
      return CANCELLED;
    }
    progress.clear();
    stderr.write(`glowsift: ${error instanceof BakeError ? error.message : `internal error: ${error.stack}`}\n`);
    return 1;
  } finally {
    process.removeListener('SIGINT', cancel);
  }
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
  if (parsed.version) {
    stdout.write(`${version}\n`);
    return 0;
  }
  return runBake(parsed, stderr);
}

module.exports = { main, USAGE };

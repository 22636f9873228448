'use strict';
// glowsift bake [INPUT] --out DIR: the bake in this process, its progress as
// one bar on stderr, or a line per step when stderr is not a terminal.
// Ctrl-C cancels it, leaving DIR as it was. glowsift view DIR: the bake in
// DIR shown on spheres in the browser, until Ctrl-C.
const { spawn } = require('node:child_process');
const { bake } = require('./bake');
const { DEFAULTS, SIZE } = require('./options');
const { BakeError } = require('./errors');
const { view } = require('./view');
const { version } = require('../package.json');

const USAGE = `Usage: glowsift bake [INPUT] --out DIR [options]
       glowsift view DIR [--port N] [--open]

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
  --samples N          samples a texel in the core of the narrowest GGX lobes; time grows with N (default ${DEFAULTS.samples})
  --format F           cube map texels: rgba16f (default), rgba32f, rgb9e5 or r11g11b10
  --exact              the six exports' pipeline instead: lat-long levels
                       halved with nextlevel, prefilter, prefilterDiff,
                       calcSH9, getCubmap
  --irradiance-size N  with --exact: the width prefilterDiff works at (the
                       map is halved until it is at most N wide; default ${DEFAULTS.irradianceSize})
  --split-sun          leave the sun and other compact bright sources out of
                       every map: manifest.json hands them over as
                       directional lights (listed there in any case)
  --force              replace DIR even when it holds files no earlier bake
                       wrote (they are lost)
  --repair             set NaN and infinite input values to 0 and leave out
                       an EXPOSURE that is not a positive number, instead of
                       refusing the input; manifest.json notes it
  --max-texels N       the largest input taken, in texels (default ${DEFAULTS.maxTexels})
  --quiet              print nothing but errors
  --view               then serve the bake to the browser, as glowsift view
                       (with --port N and --open)
  -h, --help           show this text
  -v, --version        print the version

Writes into DIR: specular.ktx2 (every level a mip of one cube map),
irradiance.ktx2 (E / pi, 32 x 32 faces), dfg.ktx2 and dfg.png (the split-sum
table), specular_K.hdr and irradiance.hdr (lat-long), preview.png (a labelled
contact sheet) and manifest.json (every file with its level and roughness,
the SH9 of the radiance and of the irradiance, the lights, the conventions,
the input and the options).

glowsift view DIR serves DIR on 127.0.0.1 and prints the address of a page
(WebGL2) that shows spheres lit by the bake, from roughness 0 to 1, metallic
and dielectric; drag to orbit. It runs until Ctrl-C.

  --port N             the port (default: a free one)
  --open               open the page in the system's browser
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
const FLAGS = { '--force': 'force', '--repair': 'repair', '--exact': 'exact', '--split-sun': 'splitSun' };
// The command line's own options, by command: [key, takes a number].
const OWN = {
  bake: { '--quiet': ['quiet', false], '--view': ['view', false], '--port': ['port', true], '--open': ['open', false] },
  view: { '--port': ['port', true], '--open': ['open', false] },
};

// The command line as { command, input, options, quiet, view, open, port },
// { help } or { version }; the options' values are checked by bake() and
// view() themselves.
function parse(argv) {
  const [command, ...rest] = argv;
  if (command === '-h' || command === '--help' || command === undefined) return { help: true };
  if (command === '--version' || command === '-v') return { version: true };
  if (command !== 'bake' && command !== 'view') throw new BakeError(`unknown command ${command} (try glowsift --help)`);
  const parsed = { command, options: {}, quiet: false, view: command === 'view', open: false };
  const value = (i, arg) => {
    if (rest[i] === undefined) throw new BakeError(`${arg} needs a value`);
    return rest[i];
  };
  for (let i = 0; i < rest.length; i++) {
    const arg = rest[i];
    if (arg === '-h' || arg === '--help') return { help: true };
    const baking = command === 'bake';
    if (arg in OWN[command]) {
      const [key, numeric] = OWN[command][arg];
      parsed[key] = numeric ? Number(value(++i, arg)) : true;
    } else if (baking && arg in FLAGS) {
      parsed.options[FLAGS[arg]] = true;
    } else if (baking && arg in VALUE_OPTIONS) {
      const key = VALUE_OPTIONS[arg];
      const given = value(++i, arg);
      // A number as typed; anything else as its text, for the message that refuses it.
      parsed.options[key] =
        NUMBER_OPTIONS.has(key) && given.trim() !== '' && Number.isFinite(Number(given)) ? Number(given) : given;
    } else if (arg.startsWith('-')) {
      throw new BakeError(`unknown option ${arg} (try glowsift ${command} --help)`);
    } else if (parsed.input === undefined) {
      parsed.input = arg;
    } else {
      throw new BakeError(`one ${command === 'bake' ? 'INPUT' : 'DIR'} at a time; got ${parsed.input} and ${arg}`);
    }
  }
  if (command === 'view') {
    if (parsed.input === undefined) throw new BakeError('glowsift view needs the DIR of a bake');
    parsed.dir = parsed.input;
  } else if (parsed.options.out === undefined) {
    throw new BakeError('--out DIR is required');
  } else {
    parsed.dir = parsed.options.out;
  }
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

// The system's own way of opening an address; a failure only costs the tab.
function openBrowser(url) {
  const [command, ...args] =
    process.platform === 'darwin'
      ? ['open', url]
      : process.platform === 'win32'
        ? ['cmd', '/c', 'start', '', url]
        : ['xdg-open', url];
  const child = spawn(command, args, { stdio: 'ignore', detached: true });
  child.on('error', () => {});
  child.unref();
}

// Serves the bake in `dir` until SIGINT; resolves to the exit code.
async function runView({ dir, port, open }, stdout, stderr) {
  let served;
  try {
    served = await view(dir, { port });
  } catch (error) {
    if (!(error instanceof BakeError)) throw error;
    stderr.write(`glowsift: ${error.message}\n`);
    return 1;
  }
  stdout.write(`glowsift: viewing ${dir} at ${served.url} (Ctrl-C to stop)\n`);
  if (open) openBrowser(served.url);
  await new Promise((resolve) => process.once('SIGINT', resolve));
  await served.close();
  return 0;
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
  if (parsed.command === 'bake') {
    const code = await runBake(parsed, stderr);
    if (code !== 0 || !parsed.view) return code;
  }
  return runView(parsed, stdout, stderr);
}

module.exports = { main, USAGE };

'use strict';
// glowsift bake [INPUT] --out DIR: the bake in this process, its progress as
// one bar on stderr, or a line per step when stderr is not a terminal.
// Ctrl-C cancels it, leaving DIR as it was. glowsift view DIR: the bake in
// DIR shown on spheres in the browser, until Ctrl-C.
const { spawn } = require('node:child_process');
const { parseArgs } = require('node:util');
const { bake } = require('./bake');
const { DEFAULTS, SIZE, zstdDefault } = require('./plan/options');
const { problem, BakeError, CLI_SPELLING } = require('./errors');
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
  --samples N          samples a texel in the core of the narrowest GGX
                       lobes; time grows with N (default ${DEFAULTS.samples})
  --format F           cube map texels: rgba16f (default), rgba32f, rgb9e5,
                       r11g11b10, or uastc-hdr (UASTC HDR 4x4 blocks, an
                       eighth of rgba16f's bytes before zstd, which three.js
                       transcodes to what the GPU takes)
  --zstd N             supercompress the KTX2 files' levels with Zstandard
                       at level N, 1 to 22 (0: none; default ${zstdDefault('uastc-hdr')} with
                       uastc-hdr, else 0)
  --targets LIST       what to write (and compute), comma-separated (default
                       all): ktx (specular.ktx2, irradiance.ktx2, dfg.ktx2),
                       three (pmrem.ktx2), babylon (environment.env), hdr
                       (specular_K.hdr, irradiance.hdr), preview (preview.png,
                       dfg.png); manifest.json is always written
  --babylon-irradiance M
                       sh (default) or cube: environment.env's diffuse
                       light as SH, as Babylon's own HDRCubeTexture gives
                       it, or also as the exact irradiance cube, which
                       Babylon then reads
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

Every option takes its value as --name value or --name=value.

Writes into DIR: specular.ktx2 (every level a mip of one cube map),
irradiance.ktx2 (E / pi, 32 x 32 faces), dfg.ktx2 and dfg.png (the split-sum
table), pmrem.ktx2 (three.js's PMREM, for glowsift/three), environment.env
(Babylon.js's prefiltered environment, for glowsift/babylon),
specular_K.hdr and irradiance.hdr (lat-long), preview.png (a labelled
contact sheet) and manifest.json (every file with its level and roughness,
the SH9 of the radiance and of the irradiance, the lights, the conventions,
the input and the options).

glowsift view DIR serves DIR on 127.0.0.1 and prints the address of a page
(WebGL2) that shows spheres lit by the bake, from roughness 0 to 1, metallic
and dielectric; drag to orbit. It runs until Ctrl-C.

  --port N             the port (default: a free one)
  --open               open the page in the system's browser
`;

// The bake's options as the command line spells them, with the type of
// their value; bake()'s key is the name in camel case.
const BAKE_OPTIONS = {
  out: 'string',
  size: 'number',
  levels: 'number',
  samples: 'number',
  format: 'string',
  zstd: 'number',
  targets: 'string',
  'babylon-irradiance': 'string',
  exact: 'boolean',
  'irradiance-size': 'number',
  'split-sun': 'boolean',
  force: 'boolean',
  repair: 'boolean',
  'max-texels': 'number',
};
// The command line's own options, by command.
const OWN = {
  bake: { quiet: 'boolean', view: 'boolean', port: 'number', open: 'boolean' },
  view: { port: 'number', open: 'boolean' },
};
const camel = (name) => name.replace(/-([a-z])/g, (_, c) => c.toUpperCase());

// A value as typed: a number where one is meant and one was typed; else its
// text, for the message that refuses it.
const typedValue = (type, given) =>
  type === 'number' && given.trim() !== '' && Number.isFinite(Number(given)) ? Number(given) : given;

// node's parser's own refusals, in this command line's words.
function usageProblem(error, command) {
  const name = /'(-[^' ]*)/.exec(error.message)?.[1] ?? '';
  if (error.code === 'ERR_PARSE_ARGS_UNKNOWN_OPTION')
    return problem('usage')`unknown option ${name} (try glowsift ${command} --help)`;
  if (error.code === 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE')
    return /does not take/.test(error.message)
      ? problem('usage')`${name} takes no value`
      : problem('usage')`${name} needs a value`;
  return error;
}

// The command line as { command, input, options, quiet, view, open, port },
// { help } or { version }; the options' values are checked by bake() and
// view() themselves. Options take their value as --name value or --name=value.
function parse(argv) {
  const [command, ...rest] = argv;
  if (command === '-h' || command === '--help' || command === undefined) return { help: true };
  if (command === '--version' || command === '-v') return { version: true };
  if (command !== 'bake' && command !== 'view')
    throw problem('usage')`unknown command ${command} (try glowsift --help)`;
  const types = { ...(command === 'bake' ? BAKE_OPTIONS : {}), ...OWN[command] };
  const options = Object.fromEntries(
    Object.entries(types).map(([name, type]) => [name, { type: type === 'boolean' ? 'boolean' : 'string' }]),
  );
  options.help = { type: 'boolean', short: 'h' };
  let values;
  let positionals;
  try {
    ({ values, positionals } = parseArgs({ args: rest, options, allowPositionals: true, strict: true }));
  } catch (error) {
    throw usageProblem(error, command);
  }
  if (values.help) return { help: true };
  if (positionals.length > 1)
    throw problem(
      'usage',
    )`one ${command === 'bake' ? 'INPUT' : 'DIR'} at a time; got ${positionals[0]} and ${positionals[1]}`;
  const parsed = { command, input: positionals[0], options: {}, quiet: false, view: command === 'view', open: false };
  for (const [name, given] of Object.entries(values)) {
    if (name === 'help') continue;
    const value = types[name] === 'boolean' ? given : typedValue(types[name], given);
    if (name in OWN[command]) parsed[name] = value;
    else parsed.options[camel(name)] = value;
  }
  if (command === 'view') {
    if (parsed.input === undefined) throw problem('usage')`glowsift view needs the DIR of a bake`;
    parsed.dir = parsed.input;
  } else if (parsed.options.out === undefined) {
    throw problem('usage')`--out DIR is required`;
  } else {
    parsed.dir = parsed.options.out;
  }
  return parsed;
}

const clock = (ms) => {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};

// The bar's line at `fraction` done after `elapsed` ms, within `columns`:
// the label is shortened first, then the time left left out.
function barLine({ fraction: f, label }, elapsed, suffix, columns) {
  const width = Math.max(8, Math.min(24, columns - 50));
  const filled = Math.round(f * width);
  const head = `[${'#'.repeat(filled)}${'.'.repeat(width - filled)}] ${String(Math.floor(f * 100)).padStart(3)}% `;
  const left = f > 0.02 && !suffix ? `, ~${clock((elapsed * (1 - f)) / f)} left` : '';
  for (const tail of [`  ${clock(elapsed)}${left}${suffix}`, `  ${clock(elapsed)}${suffix}`, suffix]) {
    const room = columns - 1 - head.length - tail.length;
    if (room >= Math.min(label.length, 12))
      return head + (label.length > room ? `${label.slice(0, room - 1)}\u2026` : label) + tail;
  }
  return head.slice(0, columns - 1);
}

// Shows the bake's progress on `stream`: one line redrawn at most every
// 100 ms on a terminal whose width is known, cut to fit it; else a line
// per step; nothing with --quiet.
class Progress {
  constructor(stream, quiet) {
    this.stream = stream;
    this.quiet = quiet;
    this.bar = Boolean(stream.isTTY) && stream.columns > 0 && !quiet;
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
    this.stream.write(`\r\x1b[K${barLine(this.last, Date.now() - this.start, suffix, this.stream.columns)}`);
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
    for (const warning of result.warnings) progress.line(`warning: ${warning}`);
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
    stderr.write(
      `glowsift: ${error instanceof BakeError ? error.spelledWith(CLI_SPELLING) : `internal error: ${error.stack}`}\n`,
    );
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
    // Loaded here: a bake alone never needs the server.
    served = await require('./view/server').view(dir, { port });
  } catch (error) {
    if (!(error instanceof BakeError)) throw error;
    stderr.write(`glowsift: ${error.spelledWith(CLI_SPELLING)}\n`);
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
    stderr.write(`glowsift: ${error.spelledWith(CLI_SPELLING)}\n`);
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

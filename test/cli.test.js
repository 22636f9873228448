'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { writeHdr } = require('./support/hdr');
const { writeExr } = require('./support/exr');
const { glowsift, tempDir } = require('./support/cli');
const { USAGE } = require('../lib/cli');

test('--help explains every option and names every file a bake writes', () => {
  const { code, stdout } = glowsift(['bake', '--help']);
  assert.equal(code, 0);
  assert.equal(stdout, USAGE);
  for (const option of ['INPUT', '--out DIR', '--size N', '--levels N', '--irradiance-size N', '--format F', '--quiet'])
    assert.ok(stdout.includes(option), option);
  const out = path.join(tempDir(), 'all');
  assert.equal(glowsift(['bake', '--out', out, '--size', '16', '--levels', '2', '--quiet']).code, 0);
  for (const file of fs.readdirSync(out))
    assert.ok(stdout.includes(file.replace(/^specular_\d+\.hdr$/, 'specular_K.hdr')), `--help names ${file}`);
});

test('--name=value as --name value; --targets writes only what it names, and the manifest lists just that', () => {
  const dir = tempDir();
  for (const [args, files] of [
    [
      ['--size=16', '--levels=2', '--targets=three,babylon'],
      ['environment.env', 'manifest.json', 'pmrem.ktx2'],
    ],
    [
      ['--size', '16', '--levels', '2', '--targets', 'hdr'],
      ['irradiance.hdr', 'manifest.json', 'specular_0.hdr', 'specular_1.hdr'],
    ],
    [
      ['--size=64', '--levels=2', '--exact', '--targets=ktx'],
      ['dfg.ktx2', 'irradiance.ktx2', 'manifest.json', 'specular.ktx2'],
    ],
  ]) {
    const out = path.join(dir, files[0]);
    const run = glowsift(['bake', `--out=${out}`, '--quiet', ...args]);
    assert.equal(run.code, 0, run.stderr);
    assert.deepEqual(fs.readdirSync(out).sort(), files, args.join(' '));
    const manifest = JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8'));
    assert.deepEqual(
      manifest.files.map((f) => f.file).sort(),
      files.filter((f) => f !== 'manifest.json'),
    );
    assert.deepEqual(manifest.options.targets, args.at(-1).replace('--targets=', '').split(','));
  }
});

// Each bad call prints one line naming the file or option and exits non-zero,
// leaving the output folder empty.
test('bad input gets one clear line and leaves nothing in DIR', () => {
  const dir = tempDir();
  const file = (name, bytes) => {
    fs.writeFileSync(path.join(dir, name), bytes);
    return path.join(dir, name);
  };
  const hdr = writeHdr(64, 32, new Float32Array(64 * 32 * 3).fill(2));
  const exr = writeExr(8, 4, new Float32Array(8 * 4 * 3).fill(1));
  const damaged = Buffer.from(exr);
  damaged.fill(0xee, 8, 40);
  const cases = [
    [[path.join(dir, 'missing.hdr')], /missing\.hdr: no such file$/],
    [[file('cut.hdr', hdr.subarray(0, hdr.length - 50))], /cut\.hdr: truncated \.hdr data \(scanline \d+\)$/],
    [[file('garbage.hdr', Buffer.from('#?RADIANCE\nnonsense'))], /garbage\.hdr: truncated \.hdr header$/],
    [
      [file('cut.exr', exr.subarray(0, exr.length - 30))],
      /cut\.exr: unreadable OpenEXR file \(.*Unexpected end of file\.\)$/,
    ],
    [[file('damaged.exr', damaged)], /damaged\.exr: unreadable OpenEXR file/],
    [
      [file('photo.jpg', Buffer.from([0xff, 0xd8, 0xff, 0xe0]))],
      /photo\.jpg: neither a Radiance \.hdr nor an OpenEXR file$/,
    ],
    [
      [file('square.hdr', writeHdr(32, 32, new Float32Array(32 * 32 * 3)))],
      /square\.hdr: a lat-long map must be twice as wide as it is high \(within 1 %\); got 32 x 32$/,
    ],
    [
      [file('square2.hdr', writeHdr(32, 32, new Float32Array(32 * 32 * 3))), '--exact'],
      /square2\.hdr: a lat-long map must be twice as wide as it is high; got 32 x 32$/,
    ],
    [
      [file('odd.hdr', writeHdr(200, 100, new Float32Array(200 * 100 * 3))), '--exact', '--size', '64'],
      /--levels 6: level 1: cannot halve 50 x 25, a side is odd$/,
    ],
    [
      [file('odd2.hdr', writeHdr(100, 50, new Float32Array(100 * 50 * 3))), '--exact', '--size', '20'],
      /odd2\.hdr to --size 20: cannot halve 50 x 25, a side is odd$/,
    ],
    [['--size', '48'], /--size: expected a power of two from 1 to 4096 that --levels 6 can halve 5 times, got 48$/],
    [['--size', 'big'], /--size: expected a power of two from 1 to 4096 that --levels 6 can halve 5 times, got big$/],
    [['--size', 'big', '--exact'], /--size: expected a whole number from 2 to 32768, got big$/],
    [['--levels', '0'], /--levels: expected a whole number from 1 to 16, got 0$/],
    [['--format', 'rgb8'], /--format: expected rgba16f, rgba32f, rgb9e5, r11g11b10 or uastc-hdr, got rgb8$/],
    [['--format', 'uastc-hdr', '--exact'], /--format: the exact bake keeps the exports' numbers/],
    [['--zstd', '23'], /--zstd: expected a whole number from 0 to 22, got 23$/],
  ];
  for (const [args, message] of cases) {
    const out = path.join(dir, 'out');
    const { code, stdout, stderr } = glowsift(['bake', ...args, '--out', out]);
    assert.notEqual(code, 0, args.join(' '));
    assert.equal(stdout, '');
    const lines = stderr.trim().split('\n');
    assert.equal(lines.length, 1, stderr);
    assert.match(lines[0], /^glowsift: /);
    assert.match(lines[0], message);
    assert.deepEqual(fs.existsSync(out) ? fs.readdirSync(out) : [], [], `nothing left in DIR after ${args.join(' ')}`);
  }
});

test('an unwritable DIR is refused before any work', () => {
  const blocker = path.join(tempDir(), 'a-file');
  fs.writeFileSync(blocker, 'not a folder');
  const { code, stderr } = glowsift(['bake', '--out', path.join(blocker, 'out')]);
  assert.equal(code, 1);
  assert.match(stderr, /^glowsift: .*a-file\/out: cannot write into this folder \(ENOTDIR\)\n$/);
});

test('--version prints the package version', () => {
  const { code, stdout } = glowsift(['--version']);
  assert.equal(code, 0);
  assert.equal(stdout, `${require('../package.json').version}\n`);
});

test('Ctrl-C stops a bake, ends with "cancelled", exits 130 and leaves DIR as it was', async () => {
  const { spawn } = require('node:child_process');
  const out = path.join(tempDir(), 'cancel');
  fs.mkdirSync(out);
  const child = spawn(
    process.execPath,
    [
      path.resolve(__dirname, '..', 'bin', 'glowsift.js'),
      'bake',
      '--out',
      out,
      '--size',
      '1024',
      '--format',
      'rgba32f',
    ],
    {
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
  let stderr = '';
  let sent = false;
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
    // Interrupted inside the first specular level.
    if (!sent && /specular level 1/.test(stderr)) {
      sent = true;
      setTimeout(() => child.kill('SIGINT'), 50);
    }
  });
  const code = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(code, 130, stderr);
  assert.match(stderr.trim().split('\n').pop(), /cancelled$/);
  assert.deepEqual(fs.readdirSync(out), []);
});

test('command line mistakes: a missing --out, an unknown option, two inputs', () => {
  for (const [args, message] of [
    [['bake'], /--out DIR is required/],
    [['bake', '--out'], /--out needs a value/],
    [['bake', '--fast', '--out', 'x'], /unknown option --fast/],
    [['bake', 'a.hdr', 'b.hdr', '--out', 'x'], /one INPUT at a time/],
    [['cook'], /unknown command cook/],
    [['view'], /glowsift view needs the DIR of a bake/],
    [['view', 'a', '--quiet'], /unknown option --quiet/],
  ]) {
    const { code, stderr } = glowsift(args);
    assert.equal(code, 2);
    assert.match(stderr, message);
  }
});

test('exact: face sizes outside 8 to 1024 leave the cube maps out, with a note', () => {
  const out = path.join(tempDir(), 'small');
  const { code, stderr } = glowsift(['bake', '--exact', '--out', out, '--size', '16', '--levels', '2']);
  assert.equal(code, 0, stderr);
  const manifest = JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8'));
  assert.equal(manifest.notes.length, 3);
  for (const file of ['specular.ktx2', 'irradiance.ktx2', 'pmrem.ktx2', 'environment.env'])
    assert.ok(!fs.existsSync(path.join(out, file)), file);
  assert.match(stderr, /note: no specular level has a cube face size/);
  assert.match(
    stderr,
    /note: the working map has no cube face size getCubmap accepts: no pmrem.ktx2 or environment.env/,
  );
});

test('progress: a line per step off a terminal, nothing with --quiet', () => {
  const out = path.join(tempDir(), 'p');
  const { stderr } = glowsift(['bake', '--exact', '--out', out, '--size', '32', '--levels', '2']);
  const lines = stderr.trim().split('\n');
  assert.match(lines[0], /^glowsift: \[1\/\d+\] compact sources$/);
  assert.match(lines[1], /^glowsift: \[2\/\d+\] halve to 256 x 128$/);
  assert.ok(lines.some((l) => /\] specular level 1 \(roughness 1\.00\)$/.test(l)));
  assert.ok(
    lines.some((l) => /\] write preview\.png$/.test(l)),
    'the writing of the files shows too',
  );
  assert.match(
    lines[lines.length - 1],
    /^glowsift: baked 11 files from built-in test environment \(test1\), 512 x 256, into .* in \d+\.\d s$/,
  );
  const quiet = glowsift(['bake', '--exact', '--out', out, '--size', '32', '--levels', '2', '--quiet']);
  assert.equal(quiet.code, 0);
  assert.equal(quiet.stderr, '');
});

const ERASE_LINE = '\u001b[K';
test('progress on a terminal: one bar that fits its width, redrawn in place; lines when the width is unknown', (t) => {
  const script = ['/usr/bin/script', '/bin/script'].find((p) => fs.existsSync(p));
  if (!script) return t.skip('no script(1) to give the command a terminal');
  const { spawnSync } = require('node:child_process');
  const bakeOn = (columns) => {
    const out = path.join(tempDir(), 'tty');
    const command = `stty cols ${columns} rows 24; ${JSON.stringify(process.execPath)} ${JSON.stringify(path.resolve(__dirname, '..', 'bin', 'glowsift.js'))} bake --exact --out ${JSON.stringify(out)} --size 32 --levels 2`;
    return spawnSync(script, ['-qec', command, '/dev/null'], { encoding: 'utf8' }).stdout;
  };
  for (const columns of [80, 120]) {
    const screen = bakeOn(columns);
    const frames = screen.split('\r').filter((f) => f.includes('%'));
    assert.ok(frames.length >= 3, screen);
    for (const frame of frames) {
      const shown = frame.replaceAll(ERASE_LINE, '').replace(/\n.*/s, '');
      assert.match(shown, /\[[#.]{8,24}\] +\d+% .+ \d+:\d\d/);
      assert.ok(shown.length < columns, `${shown.length} characters on a ${columns}-column terminal: ${shown}`);
    }
    assert.match(screen, /glowsift: baked 11 files from/);
    assert.doesNotMatch(screen, /y=\d/);
  }
  const unknown = bakeOn(0);
  assert.ok(!unknown.includes(ERASE_LINE), 'no bar drawn');
  assert.match(unknown, /^glowsift: \[1\/\d+\] /m);
});

test('view refuses a folder that holds no bake, and a port out of range, in one line', () => {
  const empty = tempDir();
  for (const [args, message] of [
    [
      ['view', empty],
      `glowsift: ${empty} is not a bake: it has no manifest.json (make one with glowsift bake --out ${empty})\n`,
    ],
    [['view', empty, '--port', '70000'], 'glowsift: --port: expected a whole number from 0 to 65535, got 70000\n'],
  ]) {
    const { code, stderr } = glowsift(args);
    assert.equal(code, 1);
    assert.equal(stderr, message);
  }
});

test('bake --view serves the fresh bake until Ctrl-C', async () => {
  const { spawn } = require('node:child_process');
  const out = path.join(tempDir(), 'viewed');
  const args = [
    path.resolve(__dirname, '..', 'bin', 'glowsift.js'),
    'bake',
    '--out',
    out,
    '--size',
    '16',
    '--levels',
    '2',
    '--view',
  ];
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  const url = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const found = stdout.match(/^glowsift: viewing .* at (http:\/\/127\.0\.0\.1:\d+\/) \(Ctrl-C to stop\)$/m);
      if (found) resolve(found[1]);
    });
    child.on('close', (code) => reject(new Error(`exited ${code} before serving: ${stdout}`)));
  });
  const info = await (await fetch(`${url}info.json`)).json();
  assert.deepEqual(info, { dir: path.basename(out), problem: null });
  const manifest = await (await fetch(`${url}bake/manifest.json`)).json();
  assert.equal(manifest.options.size, 16);
  for (const name of ['..%2Fmanifest.json', '.lock', 'nothing.hdr', '%E0%A4%A'])
    assert.equal((await fetch(`${url}bake/${name}`)).status, 404, name);
  const foreign = await new Promise((resolve, reject) =>
    require('node:http')
      .get(`${url}bake/manifest.json`, { headers: { host: 'lighting.example:80' } }, (r) => resolve(r.statusCode))
      .on('error', reject),
  );
  assert.equal(foreign, 403, 'a request naming another host is refused');
  child.kill('SIGINT');
  assert.equal(await new Promise((resolve) => child.on('close', resolve)), 0);
});

test('messages name what was typed and advise only values the options take', async () => {
  const g = require('..');
  for (const [args, message] of [
    [['bake', '--out', 'x', '--size', 'abc'], /--size: expected a power of two .*, got abc$/],
    [
      ['bake', '--out', 'x', '--max-texels', '3200000000'],
      /--max-texels: expected a whole number from 1 to 1073741824, got 3200000000$/,
    ],
    [['view', path.join(tempDir(), 'none')], /none: no such folder$/],
  ]) {
    const { code, stderr } = glowsift(args);
    assert.equal(code, 1, stderr);
    assert.match(stderr.trim(), message);
  }
  const hdr = path.join(tempDir(), 'huge.hdr');
  fs.writeFileSync(
    hdr,
    Buffer.concat([Buffer.from('#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 40000 +X 80000\n'), Buffer.alloc(64, 1)]),
  );
  const { stderr } = glowsift(['bake', hdr, '--out', path.join(tempDir(), 'o')]);
  assert.match(stderr, /3200000000 texels, more than --max-texels 268435456; the bake takes at most 1073741824/);
  for (const [input, options] of [
    [undefined, null],
    [Symbol('sky'), {}],
    [undefined, { targets: [Symbol('ktx')] }],
    [
      undefined,
      {
        size: {
          toString() {
            throw new Error('no text');
          },
        },
      },
    ],
  ])
    await assert.rejects(g.bake(input, options), { name: 'BakeError' });
  const { stdout } = glowsift(['bake', '--help']);
  assert.match(stdout, /^ {2}--irradiance-size N /m);
});

test('the working folder is never DIR: --out . is refused before anything is made', () => {
  const out = path.join(tempDir(), 'here');
  fs.mkdirSync(out);
  for (const dir of ['.', out, path.dirname(out)]) {
    const { code, stderr } = glowsift(['bake', '--out', dir, '--size', '16', '--levels', '2'], { cwd: out });
    assert.equal(code, 1, dir);
    assert.match(
      stderr,
      /: holds the working folder, and the bake replaces it whole; bake into a folder of its own/,
      dir,
    );
  }
  assert.deepEqual(fs.readdirSync(out), []);
  assert.equal(
    glowsift(['view', out, '--port', '']).stderr.trim(),
    'glowsift: --port: expected a whole number from 0 to 65535, got an empty value',
  );
});

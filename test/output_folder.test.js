'use strict';
// The output folder is all or nothing: whatever fails, DIR holds either the
// complete earlier bake or the complete new one, and nothing of ours is left
// beside it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const g = require('..');
const native = require('../lib/native');
const { tempDir } = require('./support/cli');
const { bakeFiles } = require('./support/files');

const SMALL = { size: 32, levels: 2 };
const bin = path.resolve(__dirname, '..', 'bin', 'glowsift.js');

// Every file of a folder with its bytes, for comparing before and after.
function snapshot(dir) {
  if (!fs.existsSync(dir)) return null;
  return Object.fromEntries(
    fs
      .readdirSync(dir)
      .sort()
      .map((name) => [name, fs.readFileSync(path.join(dir, name)).toString('base64')]),
  );
}

// What sits beside DIR apart from DIR itself.
const besides = (dir) => fs.readdirSync(path.dirname(dir)).filter((name) => name !== path.basename(dir));

// A folder holding a finished bake, and the snapshot of it.
async function earlierBake(options = SMALL) {
  const out = path.join(tempDir(), 'out');
  await g.bake(undefined, { ...options, out });
  return { out, before: snapshot(out) };
}

function assertComplete(out) {
  const manifest = JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8'));
  const listed = manifest.files.map((f) => f.file);
  assert.deepEqual(fs.readdirSync(out).sort(), [...listed, 'manifest.json'].sort());
  for (const f of manifest.files) assert.equal(fs.statSync(path.join(out, f.file)).size, f.bytes, f.file);
  return manifest;
}

// Where the file system cannot exchange two folders, the swap is two renames.
for (const exchanges of [true, false]) {
  test(`a failure at any write, rename or swap leaves DIR as it was and nothing beside it${exchanges ? '' : ' (no exchange)'}`, async (t) => {
    const { out, before } = await earlierBake();
    const targets = [
      [fs.promises, 'writeFile'],
      [fs, 'renameSync'],
      [fs, 'chmodSync'],
    ];
    const exchange = exchanges
      ? native.engine().exchange
      : () => {
          throw Object.assign(new Error('no exchange here'), { code: 'EINVAL' });
        };
    // Counts the calls to every target; the k-th fails with EIO.
    const failAt = (k) => {
      let calls = 0;
      const fault = () => {
        calls++;
        if (calls === k) throw Object.assign(new Error('injected'), { code: 'EIO' });
      };
      for (const [object, name] of targets) {
        const real = object[name];
        t.mock.method(object, name, function (...args) {
          fault();
          return real.apply(this, args);
        });
      }
      const engine = {
        ...native.engine(),
        exchange: (a, b) => {
          fault();
          return exchange(a, b);
        },
      };
      t.mock.method(native, 'engine', () => engine);
      return () => calls;
    };
    let k = 1;
    for (; ; k++) {
      const calls = failAt(k);
      let failure = null;
      try {
        await g.bake(undefined, { ...SMALL, levels: 3, out });
      } catch (error) {
        failure = error;
      }
      t.mock.restoreAll();
      if (calls() < k) {
        assert.equal(failure, null, 'a run without a fault succeeds');
        break;
      }
      assert.match(
        String(failure?.message),
        /out: writing the bake failed \(EIO\)|cannot write into this folder \(EIO\)/,
        `fault ${k}`,
      );
      assert.deepEqual(snapshot(out), before, `fault ${k}: DIR as it was`);
      assert.deepEqual(besides(out), [], `fault ${k}: nothing left beside DIR`);
    }
    assert.ok(k > 10, `${k - 1} faults tried`);
    assert.equal(assertComplete(out).files.filter((f) => f.kind === 'specular').length, 3);
    assert.deepEqual(besides(out), []);
  });
}

test('a kill at any moment leaves DIR whole; the next bake clears what the killed one left', async () => {
  const { out, before } = await earlierBake();
  const steps = ['specular level 1', 'write specular_1.hdr', 'write preview.png', 'write into'];
  for (const at of steps) {
    const child = spawn(process.execPath, [bin, 'bake', '--out', out, '--size', '32', '--levels', '3'], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let seen = '';
    child.stderr.on('data', (chunk) => {
      seen += chunk;
      if (seen.includes(`] ${at}`)) child.kill('SIGKILL');
    });
    await new Promise((resolve) => child.on('close', resolve));
    const now = snapshot(out);
    if (JSON.stringify(now) !== JSON.stringify(before))
      assert.equal(assertComplete(out).files.filter((f) => f.kind === 'specular').length, 3, at);
  }
  await g.bake(undefined, { ...SMALL, out });
  assert.deepEqual(besides(out), []);
  assertComplete(out);
});

test('leftovers of an interrupted bake and a stale lock are removed by the next bake; look-alikes of a user stay', async () => {
  const out = path.join(tempDir(), 'out');
  const parent = path.dirname(out);
  // A private folder of a killed bake carries its marker.
  fs.mkdirSync(path.join(parent, '.out.glowsift-AbC123'));
  fs.writeFileSync(path.join(parent, '.out.glowsift-AbC123', 'specular_0.hdr'), 'half');
  fs.writeFileSync(path.join(parent, '.out.glowsift-AbC123', '.glowsift-private'), '');
  // A user's folder whose name looks like a private one.
  fs.mkdirSync(path.join(parent, '.out.glowsift-backup'));
  fs.writeFileSync(path.join(parent, '.out.glowsift-backup', 'notes.txt'), 'mine');
  // A lock whose process has ended.
  const dead = spawnSync(process.execPath, ['-e', '0']).pid;
  fs.writeFileSync(path.join(parent, '.out.glowsift-lock'), `glowsift lock ${dead}\n`);
  await g.bake(undefined, { ...SMALL, out });
  assert.deepEqual(besides(out), ['.out.glowsift-backup']);
  assert.equal(fs.readFileSync(path.join(parent, '.out.glowsift-backup', 'notes.txt'), 'utf8'), 'mine');
  assertComplete(out);
});

test("a user's file where the lock goes is never taken, written or removed: the bake is refused naming it", async () => {
  const out = path.join(tempDir(), 'out');
  const lock = path.join(path.dirname(out), '.out.glowsift-lock');
  fs.writeFileSync(lock, 'my own notes\n');
  await assert.rejects(g.bake(undefined, { ...SMALL, out }), (e) =>
    /out: .*\.out\.glowsift-lock, where its lock goes, is a file that is not a bake's lock/.test(e.message),
  );
  assert.equal(fs.readFileSync(lock, 'utf8'), 'my own notes\n');
  assert.ok(!fs.existsSync(out));
});

test('two bakes into one DIR at once: one proceeds, the other is refused at once', async () => {
  const out = path.join(tempDir(), 'out');
  const results = await Promise.allSettled([
    g.bake(undefined, { ...SMALL, out }),
    g.bake(undefined, { size: 64, levels: 3, out }),
  ]);
  const refused = results.filter((r) => r.status === 'rejected');
  assert.equal(refused.length, 1);
  assert.match(
    refused[0].reason.message,
    /out: another bake \(process \d+\) is writing into this folder; try again when it is done$/,
  );
  const manifest = assertComplete(out);
  const winner = results.find((r) => r.status === 'fulfilled').value;
  assert.equal(manifest.options.size, winner.options.size);
});

test('a DIR with files no bake wrote is refused unless forced; the input is never touched', async () => {
  // One file of its own is as much a reason as two; the folder is refused
  // before the input is read (this one does not exist).
  const lone = path.join(tempDir(), 'lone');
  fs.mkdirSync(lone);
  fs.writeFileSync(path.join(lone, 'notes.txt'), 'keep me');
  await assert.rejects(g.bake(path.join(lone, '..', 'missing.hdr'), { ...SMALL, out: lone }), {
    message: /holds notes\.txt, which no earlier bake wrote/,
  });
  assert.deepEqual(fs.readdirSync(lone), ['notes.txt']);
  const dir = path.join(tempDir(), 'mine');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'keep me');
  fs.writeFileSync(path.join(dir, 'preview.png'), 'my own picture');
  const before = snapshot(dir);
  await assert.rejects(g.bake(undefined, { ...SMALL, out: dir }), {
    message: `${dir}: holds notes.txt, which no earlier bake wrote; bake into another folder, or pass force: true to replace everything in it`,
  });
  assert.deepEqual(snapshot(dir), before);
  assert.deepEqual(besides(dir), []);
  await g.bake(undefined, { ...SMALL, out: dir, force: true });
  assert.ok(!fs.existsSync(path.join(dir, 'notes.txt')));
  assertComplete(dir);

  // The input inside DIR: refused even with --force, and left alone.
  const input = path.join(dir, 'irradiance.hdr');
  const inputBytes = fs.readFileSync(input);
  for (const force of [false, true])
    await assert.rejects(g.bake(input, { out: dir, force }), {
      message: `${input}: lies inside ${dir} (out), which the bake replaces; bake into another folder`,
    });
  assert.deepEqual(fs.readFileSync(input), inputBytes);
});

test('a smaller re-bake leaves only its own files', async () => {
  const { out } = await earlierBake({ size: 64, levels: 6 });
  assert.ok(fs.existsSync(path.join(out, 'specular_5.hdr')));
  await g.bake(undefined, { size: 16, levels: 2, out });
  const manifest = assertComplete(out);
  assert.deepEqual(
    manifest.files.map((f) => f.file),
    bakeFiles(2),
  );
});

test('symlinks planted under the names a bake uses never lead it outside DIR', async () => {
  const { out } = await earlierBake();
  const parent = path.dirname(out);
  const victim = path.join(tempDir(), 'victim');
  fs.writeFileSync(victim, 'precious');
  const victimDir = path.join(tempDir(), 'victim-dir');
  fs.mkdirSync(victimDir);
  fs.writeFileSync(path.join(victimDir, 'kept'), 'precious too');
  fs.symlinkSync(victim, path.join(parent, '.out.glowsift-lock'));
  fs.symlinkSync(victimDir, path.join(parent, '.out.glowsift-Zz9Zz9'));
  // An earlier bake's names in DIR pointing outside.
  const manifest = JSON.parse(fs.readFileSync(path.join(out, 'manifest.json'), 'utf8'));
  for (const f of manifest.files) {
    fs.rmSync(path.join(out, f.file));
    fs.symlinkSync(victim, path.join(out, f.file));
  }
  await g.bake(undefined, { ...SMALL, out });
  assert.equal(fs.readFileSync(victim, 'utf8'), 'precious');
  assert.equal(fs.readFileSync(path.join(victimDir, 'kept'), 'utf8'), 'precious too');
  for (const f of assertComplete(out).files) assert.ok(fs.lstatSync(path.join(out, f.file)).isFile(), f.file);
  // The planted link carries no marker: it is not the bake's to remove.
  assert.deepEqual(besides(out), ['.out.glowsift-Zz9Zz9']);
});

test('a stale lock lets no two bakes in: bakes started together each succeed alone or are refused, none fails', async () => {
  const out = path.join(tempDir(), 'out');
  const dead = spawnSync(process.execPath, ['-e', '0']).pid;
  fs.writeFileSync(path.join(path.dirname(out), '.out.glowsift-lock'), `glowsift lock ${dead}\n`);
  const results = await Promise.allSettled(Array.from({ length: 12 }, () => g.bake(undefined, { ...SMALL, out })));
  const failures = results.filter((r) => r.status === 'rejected').map((r) => r.reason.message);
  for (const message of failures)
    assert.match(message, /out: another bake \(process \d+\) is writing into this folder/);
  assert.ok(failures.length < results.length, 'one bake at least went through');
  assertComplete(out);
  assert.deepEqual(besides(out), []);
});

test('a bake whose worker is terminated leaves DIR free for the next bake', async () => {
  const { Worker } = require('node:worker_threads');
  const { out, before } = await earlierBake();
  // Long enough that its job still runs when the worker is terminated: the
  // specular steps alone take a few hundred milliseconds on many cores.
  const worker = new Worker(
    `const { parentPort, workerData } = require('node:worker_threads');
     require(workerData.root).bake(undefined, { size: 256, levels: 8, out: workerData.out,
       onProgress: ({ label }) => label.startsWith('specular') && parentPort.postMessage('baking') });`,
    { eval: true, workerData: { root: path.resolve(__dirname, '..'), out } },
  );
  await new Promise((resolve) => worker.once('message', resolve));
  await worker.terminate();
  assert.deepEqual(snapshot(out), before, 'DIR as it was');
  await g.bake(undefined, { ...SMALL, out });
  assertComplete(out);
  assert.deepEqual(besides(out), []);
});

test('a file put into DIR while a bake runs is never removed: the bake fails, leaving DIR as it was with it', async () => {
  const { out, before } = await earlierBake();
  const planted = path.join(out, 'precious.txt');
  await assert.rejects(
    g.bake(undefined, {
      ...SMALL,
      out,
      onProgress: ({ label }) => {
        if (label.startsWith('write') && !fs.existsSync(planted)) fs.writeFileSync(planted, 'mine');
      },
    }),
    /out: precious\.txt was put into it during the bake; the folder is left as it was, with it$/,
  );
  assert.equal(fs.readFileSync(planted, 'utf8'), 'mine');
  fs.rmSync(planted);
  assert.deepEqual(snapshot(out), before);
  assert.deepEqual(besides(out), []);
});

test('an empty --out is refused, and a folder where the lock goes is named in one line', async () => {
  await assert.rejects(g.bake(undefined, { ...SMALL, out: '' }), {
    name: 'BakeError',
    code: 'ERR_GLOWSIFT_OPTION',
    option: 'out',
    message: 'out: expected a folder path, got an empty one',
  });
  const run = spawnSync(process.execPath, [bin, 'bake', '--out', '', '--force'], { encoding: 'utf8' });
  assert.equal(run.status, 1);
  assert.equal(run.stderr, 'glowsift: --out: expected a folder path, got an empty one\n');
  const out = path.join(tempDir(), 'out');
  fs.mkdirSync(path.join(path.dirname(out), '.out.glowsift-lock'));
  await assert.rejects(
    g.bake(undefined, { ...SMALL, out }),
    /out: its lock .*\.out\.glowsift-lock is a folder; remove it$/,
  );
});

test('an onProgress that throws or rejects ends the bake with its error, leaving nothing behind', async () => {
  const failure = new Error('the caller failed');
  for (const [name, onProgress] of [
    [
      'throws at once',
      () => {
        throw failure;
      },
    ],
    [
      'throws in the middle of the job',
      (p) => {
        if (p.label.startsWith('specular level 1')) throw failure;
      },
    ],
    [
      'rejects',
      async (p) => {
        if (p.step > 2) throw failure;
      },
    ],
  ]) {
    const out = path.join(tempDir(), 'out');
    await assert.rejects(g.bake(undefined, { ...SMALL, out, onProgress }), (e) => e === failure, name);
    assert.ok(!fs.existsSync(out), name);
    assert.deepEqual(besides(out), [], name);
  }
});

test('a writer in DIR during a re-bake loses no file: the earlier folder keeps what is not the bake’s', async () => {
  // A shell whose working folder is DIR that waits for the swap (DIR's name
  // then holds the new bake, no longer its own folder), a moment more, and
  // makes files until it is told to stop, counting those it made: they go
  // into the earlier folder as the bake clears it of the 20000 files a
  // forced bake replaces.
  const script = [
    "trap 'echo $i; exit 0' TERM",
    'i=0',
    'while [ ./manifest.json -ef ../out/manifest.json ]; do :; done',
    'j=0; while [ $j -lt 2000 ]; do j=$((j+1)); done',
    'while :; do : > "f$i" 2>/dev/null && i=$((i+1)); done',
  ].join('; ');
  let tried = 0;
  let made = 0;
  // A machine too busy for the shell to start writing before the bake ends
  // tries again.
  for (; made === 0 && tried < 4; tried++) {
    const { out } = await earlierBake();
    for (let k = 0; k < 20000; k++) fs.writeFileSync(path.join(out, `old${k}`), '');
    const writer = spawn('sh', ['-c', script], { cwd: out, stdio: ['ignore', 'pipe', 'inherit'] });
    let counted = '';
    writer.stdout.on('data', (chunk) => {
      counted += chunk;
    });
    const exited = new Promise((resolve) => writer.on('exit', resolve));
    let outcome;
    try {
      outcome = await g.bake(undefined, { ...SMALL, out, force: true }).then(
        (result) => result.warnings,
        (error) => error.message,
      );
      await new Promise((resolve) => setTimeout(resolve, 50));
    } finally {
      writer.kill('SIGTERM');
      await exited;
    }
    made = Number(counted);
    const places = [out, ...besides(out).map((name) => path.join(path.dirname(out), name))];
    const kept = places.flatMap((place) => fs.readdirSync(place).filter((name) => /^f\d+$/.test(name)));
    assert.ok(kept.length >= made, `${kept.length} of ${made} kept; ${outcome}`);
  }
  assert.ok(made > 0, 'the shell made files during a bake');
});

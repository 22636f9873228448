'use strict';
// The module prints with printf, which this process cannot capture, so calls
// whose output matters run in a child node process whose stdout is read.
const { spawnSync } = require('node:child_process');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');

let runs = 0;

// Runs `body` with `g` bound to the loaded module; returns the child's
// stdout. `env` adds variables; one given as undefined is removed. The
// child writes into a file, not a pipe: node queues its writes to a pipe
// that is full (a busy parent drains it late), and the module's printf
// lines, written at once, would overtake them.
function run(body, env = {}) {
  const script = `const g = require(${JSON.stringify(root)});\n${body}`;
  const childEnv = { ...process.env, ...env };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete childEnv[name];
  const file = path.join(os.tmpdir(), `glowsift-child-${process.pid}-${runs++}.out`);
  const out = fs.openSync(file, 'w+');
  try {
    const child = spawnSync(process.execPath, ['-e', script], {
      encoding: 'utf8',
      env: childEnv,
      stdio: ['ignore', out, 'pipe'],
    });
    if (child.status !== 0) throw new Error(`child failed (${child.status}): ${child.stderr}`);
    return fs.readFileSync(file, 'utf8');
  } finally {
    fs.closeSync(out);
    fs.rmSync(file, { force: true });
  }
}

// Each case is [call, what its child prints]: checked byte for byte.
function assertPrints(cases) {
  for (const [call, expected] of cases) assert.equal(run(call), expected, call);
}

module.exports = { run, assertPrints, root };

'use strict';
// The module prints with printf, which this process cannot capture, so calls
// whose output matters run in a child node process whose stdout is read.
const { spawnSync } = require('node:child_process');
const assert = require('node:assert/strict');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');

// Runs `body` with `g` bound to the loaded module; returns the child's
// stdout. `env` adds variables; one given as undefined is removed.
function run(body, env = {}) {
  const script = `const g = require(${JSON.stringify(root)});\n${body}`;
  const childEnv = { ...process.env, ...env };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete childEnv[name];
  const child = spawnSync(process.execPath, ['-e', script], {
    encoding: 'utf8',
    env: childEnv,
    maxBuffer: 64 * 1024 * 1024,
  });
  if (child.status !== 0) throw new Error(`child failed (${child.status}): ${child.stderr}`);
  return child.stdout;
}

// Each case is [call, what its child prints]: checked byte for byte.
function assertPrints(cases) {
  for (const [call, expected] of cases) assert.equal(run(call), expected, call);
}

module.exports = { run, assertPrints, root };

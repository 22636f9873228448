'use strict';
// Runs the command line in a child process, in a fresh temporary folder.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const bin = path.resolve(__dirname, '..', '..', 'bin', 'glowsift.js');

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'glowsift-test-'));
}

function glowsift(args, options = {}) {
  const child = spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8', ...options });
  return { code: child.status, stdout: child.stdout, stderr: child.stderr };
}

module.exports = { glowsift, tempDir };

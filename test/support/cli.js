'use strict';
// Runs the command line in a child process, in a fresh temporary folder.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const bin = path.resolve(__dirname, '..', '..', 'bin', 'glowsift.js');

// A fresh folder, removed with all it holds when this test file's process
// ends, whatever the test did with it.
const made = [];
process.on('exit', () => {
  for (const dir of made) fs.rmSync(dir, { recursive: true, force: true });
});
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glowsift-test-'));
  made.push(dir);
  return dir;
}

function glowsift(args, options = {}) {
  const child = spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8', ...options });
  return { code: child.status, stdout: child.stdout, stderr: child.stderr };
}

module.exports = { glowsift, tempDir };

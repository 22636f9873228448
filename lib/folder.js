'use strict';
// The output folder, all or nothing. A bake takes a lock beside DIR, writes
// every file into a new private folder beside it (random name, made
// exclusively, each file created exclusively), and then swaps that folder
// with DIR in one step: at every instant DIR holds either the complete
// earlier bake or the complete new one. What an interrupted bake leaves
// beside DIR (its lock, its private folder) the next bake removes.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { BakeError } = require('./errors');
const native = require('./native');

const MANIFEST = 'manifest.json';

const lockPathOf = (dir) => path.join(path.dirname(dir), `.${path.basename(dir)}.glowsift-lock`);
const privatePrefixOf = (dir) => path.join(path.dirname(dir), `.${path.basename(dir)}.glowsift-`);
const cannotWrite = (dir, error) =>
  new BakeError(`${dir}: cannot write into this folder (${error.code || error.message})`);
const writeFailed = (dir, error) => new BakeError(`${dir}: writing the bake failed (${error.code || error.message})`);

// The file names an earlier bake wrote into `dir`, by its manifest; null
// when the manifest is missing or not one of ours.
function bakedNames(dir) {
  try {
    const manifest = JSON.parse(fs.readFileSync(path.join(dir, MANIFEST), 'utf8'));
    if (!String(manifest.generator).startsWith('glowsift ') || !Array.isArray(manifest.files)) return null;
    return new Set([MANIFEST, ...manifest.files.map((f) => f.file)]);
  } catch {
    return null;
  }
}

// DIR as the bake will replace it: its real path when it exists, refused
// when it is not a folder, holds files no earlier bake wrote (unless
// `force`), or holds the input.
function checkFolder(dir, { force = false, input } = {}) {
  let real = path.resolve(dir);
  let exists = false;
  try {
    real = fs.realpathSync(dir);
    exists = true;
  } catch (error) {
    if (error.code !== 'ENOENT') throw cannotWrite(dir, error);
  }
  if (exists) {
    if (!fs.statSync(real).isDirectory()) throw new BakeError(`${dir}: not a folder`);
    const names = fs.readdirSync(real);
    const baked = bakedNames(real);
    const foreign = names.filter((name) => !baked?.has(name));
    if (foreign.length > 0 && !force)
      throw new BakeError(
        `${dir}: holds ${foreign[0]}, which no earlier bake wrote; bake into another folder, or pass --force to replace everything in it`,
      );
  }
  if (typeof input === 'string') {
    const inputReal = fs.realpathSync(input);
    if (inputReal.startsWith(real + path.sep))
      throw new BakeError(`${input}: lies inside --out ${dir}, which the bake replaces; bake into another folder`);
  }
  return { dir, real, exists };
}

function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

// Creates the lock exclusively (never through a symlink); a lock whose
// process is gone is stale and is replaced.
function takeLock(dir, lockPath) {
  const mine = `${process.pid}\n${os.hostname()}\n`;
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      fs.writeFileSync(lockPath, mine, { flag: 'wx', mode: 0o600 });
      return;
    } catch (error) {
      if (error.code !== 'EEXIST') throw cannotWrite(dir, error);
    }
    const held = fs.lstatSync(lockPath).isFile() ? fs.readFileSync(lockPath, 'utf8').split('\n') : [];
    const pid = Number(held[0]);
    if (Number.isInteger(pid) && pid > 0 && held[1] === os.hostname() && processAlive(pid))
      throw new BakeError(
        `${dir}: another bake (process ${pid}) is writing into this folder; try again when it is done`,
      );
    fs.rmSync(lockPath, { force: true });
  }
  throw new BakeError(`${dir}: another bake is writing into this folder; try again when it is done`);
}

// Removes what interrupted bakes left beside `dir`.
function removeLeftovers(dir) {
  const prefix = path.basename(privatePrefixOf(dir));
  for (const name of fs.readdirSync(path.dirname(dir))) {
    if (name.startsWith(prefix) && /^[A-Za-z0-9]{6}(-old)?$/.test(name.slice(prefix.length)))
      fs.rmSync(path.join(path.dirname(dir), name), { recursive: true, force: true });
  }
}

// Puts `fresh` where `dir` is: swapped in one step where the system can,
// else moved aside and replaced. Returns the folder that now holds the old
// contents (or null), for removal.
function swapIn(fresh, dir, exists) {
  if (!exists) {
    fs.renameSync(fresh, dir);
    return null;
  }
  try {
    native.engine().exchange(fresh, dir);
    return fresh;
  } catch (error) {
    if (!['ENOSYS', 'EINVAL', 'ENOTSUP'].includes(error.code)) throw error;
  }
  const aside = `${fresh}-old`;
  fs.renameSync(dir, aside);
  try {
    fs.renameSync(fresh, dir);
  } catch (error) {
    fs.renameSync(aside, dir);
    throw error;
  }
  return aside;
}

// Opens the output of a bake into `dir` (checked by checkFolder): makes the
// folders above it, takes the lock, clears leftovers and makes the private
// folder. Returns { write(file, bytes), commit(), abandon() }.
function openFolder({ dir, real, exists }) {
  const parent = path.dirname(real);
  const lockPath = lockPathOf(real);
  let madeFrom;
  try {
    madeFrom = fs.mkdirSync(parent, { recursive: true });
  } catch (error) {
    throw cannotWrite(dir, error);
  }
  // Folders this bake made above DIR go again when it fails.
  const unmakeParents = () => {
    if (!madeFrom) return;
    for (let at = parent; at.length >= madeFrom.length; at = path.dirname(at)) {
      try {
        fs.rmdirSync(at);
      } catch {
        return;
      }
    }
  };
  try {
    takeLock(dir, lockPath);
  } catch (error) {
    unmakeParents();
    throw error;
  }
  let fresh;
  try {
    removeLeftovers(real);
    fresh = fs.mkdtempSync(privatePrefixOf(real));
  } catch (error) {
    fs.rmSync(lockPath, { force: true });
    unmakeParents();
    throw cannotWrite(dir, error);
  }
  const release = () => fs.rmSync(lockPath, { force: true });
  return {
    async write(file, bytes) {
      try {
        await fs.promises.writeFile(path.join(fresh, file), bytes, { flag: 'wx' });
      } catch (error) {
        throw writeFailed(dir, error);
      }
    },
    commit() {
      let old;
      try {
        // Private while it fills; in place, the mode DIR had, or a new folder's.
        fs.chmodSync(fresh, exists ? fs.statSync(real).mode & 0o7777 : 0o777 & ~process.umask());
        old = swapIn(fresh, real, exists);
      } catch (error) {
        throw writeFailed(dir, error);
      }
      // The new bake is in place: what is left of the old one goes, or the
      // next bake removes it.
      try {
        if (old) fs.rmSync(old, { recursive: true, force: true });
      } catch {
        // Left beside DIR, where the next bake finds and removes it.
      }
      release();
    },
    abandon() {
      fs.rmSync(fresh, { recursive: true, force: true });
      release();
      if (!exists) unmakeParents();
    },
  };
}

module.exports = { checkFolder, openFolder };

'use strict';
// The output folder, all or nothing. A bake takes a lock beside DIR, writes
// every file into a new private folder beside it (random name, made
// exclusively, each file created exclusively), and then swaps that folder
// with DIR in one step: at every instant DIR holds either the complete
// earlier bake or the complete new one. What an interrupted bake leaves
// beside DIR (its lock, its private folder) the next bake removes; only
// what carries the tool's mark is ever removed (a lock file its signature,
// a private folder its marker file), and of the earlier bake only the
// names it wrote.
const fs = require('node:fs');
const path = require('node:path');
const { problem, option, flag, BakeError } = require('../errors');
const native = require('../native');

const MANIFEST = 'manifest.json';
// In each private folder while it is ours: what tells a leftover from a
// user's folder of a similar name.
const MARKER = '.glowsift-private';

const lockPathOf = (dir) => path.join(path.dirname(dir), `.${path.basename(dir)}.glowsift-lock`);
const privatePrefixOf = (dir) => path.join(path.dirname(dir), `.${path.basename(dir)}.glowsift-`);
const cannotWrite = (dir, error) =>
  problem('output')`${dir}: cannot write into this folder (${error.code || error.message})`;
const writeFailed = (dir, error) => problem('output')`${dir}: writing the bake failed (${error.code || error.message})`;

// A manifest is a few kilobytes; one far larger is not one of ours.
const MANIFEST_BYTES = 1 << 22;

// `file` opened for reading when it is a regular file: never through a
// link, never waited on (a FIFO or a device). Returns { fd, size }; throws
// an Error saying why not (its code ENOENT when there is none, ELOOP for a
// link).
function openRegular(file) {
  const fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOFOLLOW);
  try {
    const about = fs.fstatSync(fd);
    if (about.isFile()) return { fd, size: about.size };
  } catch (error) {
    fs.closeSync(fd);
    throw error;
  }
  fs.closeSync(fd);
  throw new Error('it is not a regular file');
}

// `dir`'s manifest.json, parsed: read only when it is a regular file (see
// openRegular) of at most MANIFEST_BYTES. Throws an Error whose message
// says why it cannot be read.
function readManifest(dir) {
  const { fd, size } = openRegular(path.join(dir, MANIFEST));
  try {
    if (size > MANIFEST_BYTES) throw new Error(`it is larger than ${MANIFEST_BYTES} bytes`);
    return JSON.parse(fs.readFileSync(fd, 'utf8'));
  } finally {
    fs.closeSync(fd);
  }
}

const isOurManifest = (manifest) =>
  String(manifest?.generator).startsWith('glowsift ') && Array.isArray(manifest.files);

// The file names an earlier bake wrote into `dir`, by its manifest; null
// when the manifest is missing, unreadable or not one of ours.
function bakedNames(dir) {
  try {
    const manifest = readManifest(dir);
    if (!isOurManifest(manifest)) return null;
    return new Set([MANIFEST, ...manifest.files.map((f) => f.file)]);
  } catch {
    return null;
  }
}

function workingFolder() {
  try {
    return fs.realpathSync(process.cwd());
  } catch {
    return '';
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
  // DIR is replaced whole: a process working in it would be left in the
  // folder the swap takes away.
  const cwd = workingFolder();
  if (cwd === real || cwd.startsWith(real + path.sep))
    throw problem(
      'output',
    )`${dir}: holds the working folder, and the bake replaces it whole; bake into a folder of its own (such as ${path.join(dir, 'lighting')})`;
  if (exists) {
    if (!fs.statSync(real).isDirectory()) throw problem('output')`${dir}: not a folder`;
    const names = fs.readdirSync(real);
    const baked = bakedNames(real);
    const foreign = names.filter((name) => !baked?.has(name));
    if (foreign.length > 0 && !force)
      throw problem(
        'output',
      )`${dir}: holds ${foreign[0]}, which no earlier bake wrote; bake into another folder, or pass ${flag('force')} to replace everything in it`;
  }
  // An input that cannot be found is for its reading to report.
  const inputReal = typeof input === 'string' && fs.existsSync(input) ? fs.realpathSync(input) : null;
  if (inputReal !== null) {
    if (inputReal.startsWith(real + path.sep))
      throw problem(
        'output',
      )`${input}: lies inside ${dir} (${option('out')}), which the bake replaces; bake into another folder`;
  }
  // What the swap may take away: the earlier bake's files, or, with
  // `force`, everything DIR holds now (not what is put into it later).
  const replaceable = new Set(exists ? (force ? fs.readdirSync(real) : (bakedNames(real) ?? [])) : []);
  return { dir, real, exists, replaceable };
}

// The first name in `folder` that the swap may not take away, if any.
const foreignIn = (folder, replaceable) => fs.readdirSync(folder).find((name) => !replaceable.has(name));

// Takes the lock beside DIR: an flock the system drops when the bake's
// process or worker ends, so a lock can never be stale and two bakes can
// never both take it. Refused in one line when another bake holds it or the
// name holds something else.
function takeLock(dir, lockPath) {
  for (let attempt = 0; ; attempt++) {
    try {
      return native.engine().lockFolder(lockPath);
    } catch (error) {
      // A symlink where the lock goes leads nowhere: it is replaced, never followed.
      if (error.code === 'ELOOP' && attempt === 0 && fs.lstatSync(lockPath).isSymbolicLink()) {
        fs.rmSync(lockPath, { force: true });
        continue;
      }
      if (error.code === 'EBUSY') {
        const pid = Number.parseInt(readHolder(lockPath), 10);
        throw problem(
          'output',
        )`${dir}: another bake${pid > 0 ? ` (process ${pid})` : ''} is writing into this folder; try again when it is done`;
      }
      if (error.code === 'EISDIR') throw problem('output')`${dir}: its lock ${lockPath} is a folder; remove it`;
      if (error.code === 'EEXIST')
        throw problem(
          'output',
        )`${dir}: ${lockPath}, where its lock goes, is a file that is not a bake's lock; move it, or bake into another folder`;
      throw cannotWrite(dir, error);
    }
  }
}

// The process id a lock names ("glowsift lock <pid>").
function readHolder(lockPath) {
  try {
    return /^glowsift lock (\d+)/.exec(fs.readFileSync(lockPath, 'utf8'))?.[1] ?? '';
  } catch {
    return '';
  }
}

const isMarked = (folder) => {
  try {
    return fs.lstatSync(path.join(folder, MARKER)).isFile();
  } catch {
    return false;
  }
};

// Removes what interrupted bakes left beside `dir`: private folders that
// carry the marker, nothing else.
function removeLeftovers(dir) {
  const prefix = path.basename(privatePrefixOf(dir));
  for (const name of fs.readdirSync(path.dirname(dir))) {
    const folder = path.join(path.dirname(dir), name);
    if (name.startsWith(prefix) && /^[A-Za-z0-9]{6}(-old)?$/.test(name.slice(prefix.length)) && isMarked(folder))
      fs.rmSync(folder, { recursive: true, force: true });
  }
}

// The earlier bake's folder, once swapped out of DIR: the names it may take
// away removed, then the folder itself. What else is in it (put there
// during the bake) stays, and the warning returned names it.
function removeOld(old, removable, dir) {
  // Marked first, so that an interruption leaves it for the next bake.
  try {
    fs.writeFileSync(path.join(old, MARKER), '', { flag: 'wx' });
  } catch {}
  for (const name of fs.readdirSync(old))
    if (removable.has(name)) fs.rmSync(path.join(old, name), { recursive: true, force: true });
  const left = fs.readdirSync(old).filter((name) => name !== MARKER);
  if (left.length === 0) {
    fs.rmSync(old, { recursive: true, force: true });
    return undefined;
  }
  fs.rmSync(path.join(old, MARKER), { force: true });
  return `${dir}: the earlier bake's folder is left at ${old}, with ${left[0]}${left.length > 1 ? ` and ${left.length - 1} more` : ''}, which went into DIR during the bake`;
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

// Undoes swapIn: the old contents, in `old`, back into `dir`, and the new
// bake back into `fresh` for abandon() to remove.
function swapBack(old, dir, fresh) {
  if (old === fresh) {
    native.engine().exchange(fresh, dir);
    return;
  }
  fs.renameSync(dir, fresh);
  fs.renameSync(old, dir);
}

// Opens the output of a bake into `dir` (checked by checkFolder): makes the
// folders above it, takes the lock, clears leftovers and makes the private
// folder. Returns { write(file, chunks), commit(), abandon() }; commit()
// returns a warning when the earlier bake's folder had to stay.
function openFolder({ dir, real, exists, replaceable }) {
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
  let lock;
  try {
    lock = takeLock(dir, lockPath);
  } catch (error) {
    unmakeParents();
    throw error;
  }
  let fresh;
  try {
    removeLeftovers(real);
    fresh = fs.mkdtempSync(privatePrefixOf(real));
    fs.writeFileSync(path.join(fresh, MARKER), '', { flag: 'wx' });
  } catch (error) {
    lock.release();
    unmakeParents();
    throw cannotWrite(dir, error);
  }
  const release = () => lock.release();
  return {
    // `chunks`: the file's bytes in order, written without joining them.
    async write(file, chunks) {
      try {
        await fs.promises.writeFile(path.join(fresh, file), chunks, { flag: 'wx' });
      } catch (error) {
        throw writeFailed(dir, error);
      }
    },
    commit() {
      let old;
      // A file put into DIR while the bake ran is nobody's to remove.
      const appeared = (name) =>
        problem('output')`${dir}: ${name} was put into it during the bake; the folder is left as it was, with it`;
      try {
        const early = exists ? foreignIn(real, replaceable) : undefined;
        if (early) throw appeared(early);
        // Private while it fills; in place, the mode DIR had, or a new folder's.
        fs.chmodSync(fresh, exists ? fs.statSync(real).mode & 0o7777 : 0o777 & ~process.umask());
        fs.rmSync(path.join(fresh, MARKER));
        old = swapIn(fresh, real, exists);
      } catch (error) {
        throw error instanceof BakeError ? error : writeFailed(dir, error);
      }
      // One that came between the look and the swap: swapped back.
      const late = old ? foreignIn(old, replaceable) : undefined;
      if (late) {
        swapBack(old, real, fresh);
        throw appeared(late);
      }
      // The new bake is in place: what is left of the old one goes, or the
      // next bake removes it; returns a warning for what must stay.
      let warning;
      try {
        if (old) warning = removeOld(old, replaceable, dir);
      } catch {
        // Left beside DIR, marked, where the next bake finds and removes it.
      }
      release();
      return warning;
    },
    abandon() {
      fs.rmSync(fresh, { recursive: true, force: true });
      release();
      if (!exists) unmakeParents();
    },
  };
}

module.exports = { checkFolder, openFolder, bakedNames, readManifest, isOurManifest, openRegular };

'use strict';
// The steps that write a bake: one per file, each encoding its file and
// writing it into the private output folder (ctx.output, lib/output/folder.js), so
// that progress moves and the event loop breathes between them; then the
// last one, which writes manifest.json and puts the folder in place.
const { throwIfAborted } = require('../engine');
const { targetOf } = require('../plan/options');
const { previewPng } = require('../formats/preview');
const { version } = require('../../package.json');

// `step(label, cost, work)` adds a step to the plan; `targets` the set of
// targets (plan/options.js) whose files are written.
function fileSteps(step, targets) {
  const files = [];
  const notes = [];
  // Whether `file` is written.
  const asked = (file) => targets.has(targetOf(file));
  return {
    // `bytesOf(tally, signal)` encodes the file (its bytes, or the chunks to
    // write one after another), counting in `tally.saturated` the values its
    // texels could not hold, with in `tally.errors` what a compressed format
    // lost in each level and in `tally.notes` what to say of it;
    // `about(tally)` describes it in the manifest. A file of no target asked
    // for is left out.
    encode(file, cost, bytesOf, about) {
      if (!asked(file)) return;
      step(`write ${file}`, cost, async (ctx) => {
        const tally = { saturated: 0, notes: [] };
        const encoded = await bytesOf(tally, ctx.signal);
        const chunks = Array.isArray(encoded) ? encoded : [encoded];
        throwIfAborted(ctx.signal);
        await ctx.output.write(file, chunks);
        files.push({
          file,
          bytes: chunks.reduce((sum, chunk) => sum + chunk.byteLength, 0),
          ...about(tally),
          ...(tally.saturated > 0 && { saturated: tally.saturated }),
        });
        notes.push(...tally.notes);
      });
    },
    asked,
    // `manifestOf(files)` gives the manifest's own fields; it is stored on `result`.
    finish(dir, cost, result, manifestOf) {
      step(`write into ${dir}`, cost, async (ctx) => {
        const manifest = { generator: `glowsift ${version}`, ...manifestOf(files) };
        manifest.notes = [...(manifest.notes ?? []), ...files.filter((f) => f.saturated).map(saturationNote), ...notes];
        await ctx.output.write('manifest.json', [Buffer.from(`${JSON.stringify(manifest, null, 2)}\n`)]);
        // The last moment to cancel: the swap itself is one step.
        throwIfAborted(ctx.signal);
        const warning = ctx.output.commit();
        result.manifest = manifest;
        if (warning) result.warnings.push(warning);
      });
    },
  };
}

// What each texel type holds, and what became of the values it did not.
const HOLDS = {
  rgba16f:
    'beyond the largest finite half float (65504) stored as that value with their sign; --format rgba32f keeps them',
  rgba32f: 'beyond the largest finite float stored as that value with their sign',
  rgb9e5: 'outside 0 to 65408, what rgb9e5 holds, stored clamped to it',
  r11g11b10: 'outside 0 to 65024 (64512 in blue), what r11g11b10 holds, stored clamped to it',
  'uastc-hdr':
    'beyond the largest finite half float (65504) coded as that value with their sign; --format rgba32f keeps them',
};
const saturationNote = ({ file, saturated, format }) => `${file}: ${saturated} values ${HOLDS[format]}`;

// Rough nanoseconds per texel of each file's writing (its texels encoded,
// for the exact bake's), and for the whole preview.
const FILE_COST = { hdr: 10, ktx2: 5, uastc: 60, png: 20, preview: 1e6, write: 2 };

// specular_K.hdr for every lat-long level { level, roughness, width,
// height }; `hdrOf(level)` gives its file when the step runs (steps before
// fill the level).
function encodeSpecularLevels(encode, levels, hdrOf) {
  for (const l of levels) {
    encode(
      `specular_${l.level}.hdr`,
      FILE_COST.hdr * l.width * l.height,
      () => hdrOf(l),
      () => ({
        kind: 'specular',
        level: l.level,
        roughness: l.roughness,
        width: l.width,
        height: l.height,
      }),
    );
  }
}

// preview.png of `tiles` [{ label, pixels() }]: the labels are known now,
// each tile's pixels (of maps the steps before fill) are asked for when the
// step runs, once.
function encodePreview(encode, tiles) {
  encode(
    'preview.png',
    FILE_COST.preview,
    async () =>
      previewPng(await Promise.all(tiles.map(async ({ label, pixels }) => ({ label, pixels: await pixels() })))),
    () => ({ kind: 'preview', tiles: tiles.map((t) => t.label) }),
  );
}

// `bytesOf` with `saturatedOf()`, the values the job's texels could not
// hold, counted in the tally first.
const withSaturation = (saturatedOf, bytesOf) => (tally, signal) => {
  tally.saturated = saturatedOf();
  return bytesOf(tally, signal);
};

module.exports = { fileSteps, encodeSpecularLevels, encodePreview, withSaturation, FILE_COST };

'use strict';
// The steps that write a bake: one per file, each encoding its file and
// writing it into the private output folder (ctx.output, lib/folder.js), so
// that progress moves and the event loop breathes between them; then the
// last one, which writes manifest.json and puts the folder in place.
const { throwIfAborted } = require('./engine');
const { encodeHdr } = require('./hdr');
const { previewPng } = require('./preview');
const { version } = require('../package.json');

// `step(label, cost, work)` adds a step to the plan.
function fileSteps(step) {
  const files = [];
  return {
    // `bytesOf(tally)` encodes the file, counting in `tally.saturated` the
    // values its texels could not hold; `about()` describes it in the manifest.
    encode(file, cost, bytesOf, about) {
      step(`write ${file}`, cost, async (ctx) => {
        const tally = { saturated: 0 };
        const bytes = await bytesOf(tally);
        throwIfAborted(ctx.signal);
        await ctx.output.write(file, bytes);
        files.push({
          file,
          bytes: bytes.length,
          ...about(),
          ...(tally.saturated > 0 && { saturated: tally.saturated }),
        });
      });
    },
    // `manifestOf(files)` gives the manifest's own fields; it is stored on `result`.
    finish(dir, cost, result, manifestOf) {
      step(`write into ${dir}`, cost, async (ctx) => {
        const manifest = { generator: `glowsift ${version}`, ...manifestOf(files) };
        manifest.notes = [...(manifest.notes ?? []), ...files.filter((f) => f.saturated).map(saturationNote)];
        await ctx.output.write('manifest.json', Buffer.from(`${JSON.stringify(manifest, null, 2)}\n`));
        // The last moment to cancel: the swap itself is one step.
        throwIfAborted(ctx.signal);
        ctx.output.commit();
        result.manifest = manifest;
      });
    },
  };
}

const saturationNote = ({ file, saturated, format }) =>
  `${file}: ${saturated} values beyond the largest finite ${format === 'rgba16f' ? 'half float (65504)' : 'float'} stored as that value with their sign${format === 'rgba16f' ? '; --format rgba32f keeps them' : ''}`;

// Rough nanoseconds per texel of each encoder, and for the whole preview.
const FILE_COST = { hdr: 60, ktx2: 30, png: 20, preview: 3e7, write: 2 };

// specular_K.hdr for every lat-long level { level, roughness, width,
// height, data }, its data read when the step runs (steps before fill it).
function encodeSpecularLevels(encode, levels) {
  for (const l of levels) {
    encode(
      `specular_${l.level}.hdr`,
      FILE_COST.hdr * l.width * l.height,
      () => encodeHdr(l.width, l.height, l.data),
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

// preview.png of `tiles` [{ label, map() }]: the labels are known now, the
// maps (filled by the steps before) are taken when the step runs, once.
function encodePreview(encode, tiles) {
  encode(
    'preview.png',
    FILE_COST.preview,
    () => previewPng(tiles.map(({ label, map }) => ({ label, map: map() }))),
    () => ({ kind: 'preview', tiles: tiles.map((t) => t.label) }),
  );
}

module.exports = { fileSteps, encodeSpecularLevels, encodePreview, FILE_COST };

'use strict';
// The packed texel formats against their definitions: every KTX2 file of a
// bake in rgb9e5 or r11g11b10 is read by libktx (which refuses a descriptor
// that does not match its vkFormat), its texels decoded here from the
// formats' definitions lie within their precision of an rgba32f bake of the
// same map, and the values they cannot hold are clamped and counted.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const g = require('..');
const { tempDir } = require('./support/cli');
const { readWithLibktx } = require('./support/libktx');

const [W, H] = [128, 64];

// A sky with a spot far brighter than a packed texel holds and a patch
// below zero, which an unsigned one cannot hold.
function map() {
  const data = new Float32Array(W * H * 3);
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W; x++) {
      const i = 3 * (y * W + x);
      data.set([0.5 + y / H, 1 + x / W, 2 - y / H], i);
      if (y === 20 && (x === 40 || x === 41)) data.fill(2e5, i, i + 3);
      if (y > 50 && x < 8) data.fill(-0.25, i, i + 3);
    }
  return { width: W, height: H, data };
}

// E5B9G9R9: nine-bit mantissas over a shared exponent of bias 15.
function rgb9e5(word) {
  const scale = 2 ** ((word >>> 27) - 15 - 9);
  return [word & 511, (word >>> 9) & 511, (word >>> 18) & 511].map((m) => m * scale);
}

// An unsigned float of five exponent bits (bias 15) and `m` mantissa bits.
function ufloat(bits, m) {
  const e = bits >> m;
  const fraction = bits & ((1 << m) - 1);
  return e === 0 ? fraction * 2 ** (-14 - m) : (1 + fraction / 2 ** m) * 2 ** (e - 15);
}
const r11g11b10 = (word) => [ufloat(word & 0x7ff, 6), ufloat((word >>> 11) & 0x7ff, 6), ufloat(word >>> 22, 5)];

// What each format gives back of a value v of channel c, and how far from
// it a sound encoding may be: half a step of the texel's exponent.
const FORMATS = {
  rgb9e5: {
    vkFormat: 123,
    decode: rgb9e5,
    largest: [65408, 65408, 65408],
    within: (_, largest) => (largest * 2 ** -9 + 2 ** -25) * 1.001,
  },
  r11g11b10: {
    vkFormat: 122,
    decode: r11g11b10,
    largest: [65024, 65024, 64512],
    within: (v, _, c) => (v * 2 ** -(c < 2 ? 7 : 6) + 2 ** -(c < 2 ? 21 : 20)) * 1.001,
  },
};

async function bakeIn(format) {
  const out = path.join(tempDir(), format);
  const result = await g.bake(map(), { size: 32, levels: 3, format, out });
  const ktx = await import('ktx-parse');
  const read = (file) => ktx.read(new Uint8Array(fs.readFileSync(path.join(out, file))));
  return { out, manifest: result.manifest, read };
}

test('rgb9e5 and r11g11b10: read by libktx, their texels within their precision of float ones, the rest clamped and counted', async () => {
  const reference = await bakeIn('rgba32f');
  const floats = (container) =>
    container.levels.map((l) => new Float32Array(l.levelData.slice().buffer)).map((f) => f.filter((_, k) => k % 4 < 3));
  for (const [format, f] of Object.entries(FORMATS)) {
    const bake = await bakeIn(format);
    for (const file of ['specular.ktx2', 'irradiance.ktx2', 'dfg.ktx2']) {
      const read = await readWithLibktx(fs.readFileSync(path.join(bake.out, file)));
      const expected = file === 'dfg.ktx2' ? { vkFormat: 83, components: 2 } : { vkFormat: f.vkFormat, components: 3 };
      assert.deepEqual({ vkFormat: read.vkFormat, components: read.components }, expected, `${format} ${file}`);
    }
    for (const file of ['specular.ktx2', 'irradiance.ktx2']) {
      const entry = bake.manifest.files.find((e) => e.file === file);
      assert.equal(entry.format, format);
      const wanted = floats(reference.read(file));
      let outside = 0;
      bake.read(file).levels.forEach((level, mip) => {
        const words = new Uint32Array(level.levelData.slice().buffer);
        assert.equal(words.length * 3, wanted[mip].length, `${file} mip ${mip}: one word a texel`);
        words.forEach((word, t) => {
          const got = f.decode(word);
          const v = Array.from(wanted[mip].subarray(3 * t, 3 * t + 3));
          outside += v.filter((x, c) => x < 0 || x > f.largest[c]).length;
          const held = v.map((x, c) => Math.min(Math.max(x, 0), f.largest[c]));
          const largest = Math.max(...held);
          for (let c = 0; c < 3; c++)
            assert.ok(
              Math.abs(got[c] - held[c]) <= f.within(held[c], largest, c),
              `${format} ${file} mip ${mip} texel ${t} channel ${c}: ${got[c]} for ${v[c]}`,
            );
        });
      });
      assert.equal(entry.saturated ?? 0, outside, `${format} ${file}: the values clamped`);
      if (outside > 0) assert.ok(bake.manifest.notes.some((n) => n.startsWith(`${file}: ${outside} values outside 0`)));
    }
    assert.ok(
      bake.manifest.files.find((e) => e.file === 'specular.ktx2').saturated > 0,
      'the spot and the patch count',
    );
  }
});

'use strict';
// The pool changes how fast the exports run, never what they produce: every
// export, on maps of a few sizes, prints and writes the same bytes with one
// thread as with several.
const test = require('node:test');
const assert = require('node:assert/strict');
const { run } = require('./support/child');

const script = `
const { randomMap } = require(${JSON.stringify(require.resolve('./support/maps'))});
const dump = (label, view) => console.log(label, Buffer.from(view.buffer, view.byteOffset, view.byteLength).toString('base64'));
for (const [w, h] of [[16, 8], [33, 7], [64, 32]]) {
  const map = randomMap(w, h, w * h, -0.5, 3);
  map[(3 * w + 5) * 3 + 1] = NaN;
  map[(h - 1) * w * 3] = Infinity;
  const out = new Float32Array(map.length);
  g.prefilter(map, w, h, 0.6, out); dump('prefilter', out);
  g.prefilterDiff(map, w, h, out, 0.75); dump('prefilterDiff', out);
  const shared = new Float32Array(map);
  g.prefilterDiff(shared, w, h, shared); dump('prefilterDiff in place', shared);
  for (let dir = 0; dir < 6; dir++) {
    const face = new Float32Array(16 * 16 * 3);
    g.getCubmap(map, w, h, dir, face); dump('getCubmap ' + dir, face);
  }
  const even = [w - (w % 2), h - (h % 2)];
  const half = new Float32Array(map.length);
  g.nextlevel(map, even[0], even[1], half); dump('nextlevel', half);
  const sh = new Float32Array(map), coefficients = new Float32Array(27), matrices = new Float32Array(48);
  g.calcSH9(sh, w, h, coefficients, matrices);
  dump('calcSH9 coefficients', coefficients); dump('calcSH9 matrices', matrices); dump('calcSH9 map', sh);
  const pattern = new Float32Array(w * h * 3);
  g.test1(pattern, w, h); dump('test1', pattern);
}
g.prefilter(new Float32Array(0), 0, 5, 0.5, new Float32Array(0));
g.prefilterDiff(new Float32Array(0), 0, 5, new Float32Array(0));
`;

test('one thread and several give the same bytes and the same lines in the same order', () => {
  const single = run(script, { GLOWSIFT_THREADS: '1' });
  assert.match(single, /^y=0 0\.000000%\n/);
  assert.equal(single.split('\n').filter((l) => l.startsWith('prefilter ')).length, 3);
  for (const threads of ['3', '8', undefined]) {
    assert.equal(run(script, { GLOWSIFT_THREADS: threads }), single, `GLOWSIFT_THREADS=${threads}`);
  }
});

test('the default bake gives the same bytes on one thread and on several', () => {
  const bake = `
    const crypto = require('node:crypto');
    const sky = new Float32Array(128 * 64 * 3);
    for (let i = 0; i < sky.length; i++) sky[i] = ((i * 2654435761) % 1000) / 100;
    g.bake({ width: 128, height: 64, data: sky }, { size: 32, levels: 4 }).then((r) => {
      const hash = crypto.createHash('sha256');
      for (const data of [r.cube.faces, ...r.levels.flatMap((l) => [l.faces, l.data]), r.irradiance.faces, r.sh.radiance, r.dfg.data])
        hash.update(Buffer.from(data.buffer, data.byteOffset, data.byteLength));
      console.log(hash.digest('hex'));
    });`;
  const single = run(bake, { GLOWSIFT_THREADS: '1' });
  for (const threads of ['3', undefined])
    assert.equal(run(bake, { GLOWSIFT_THREADS: threads }), single, `GLOWSIFT_THREADS=${threads}`);
});

'use strict';
// A bake's job in the engine as a step of its plan: the job's own steps
// (`parts`, each { label, cost }) are reported as steps of their own, and
// what both jobs give in the same form lands in the result.
const { run } = require('../engine');
const { lightsOf } = require('./sources');

// The step that runs engine job `name` with `args`. Once it has run,
// `result` holds the lights, the timings of the parts and the DFG table,
// `take(baked)` has taken the rest, and `texels()` gives the files' texels
// with `chains`, the renderers' mips ({ three, babylon }, each
// [{ size, roughness }]) that pmrem.ktx2 and environment.env hold.
function jobStep(name, args, parts, result, take) {
  let texels = null;
  const step = {
    label: parts[0].label,
    parts,
    cost: parts.reduce((sum, p) => sum + p.cost, 0),
    rows: 1,
    async work(ctx) {
      const baked = await run(name, args, ctx);
      take(baked);
      result.lights = lightsOf(baked.sources);
      // What each step of the job took, for benchmarks and the curious.
      result.timings = parts.map(({ label }, k) => ({ label, ms: baked.stepMilliseconds[k] }));
      result.dfg.data = baked.dfg;
      texels = { ...baked.texels, chains: { three: baked.threeLevels, babylon: baked.babylonLevels } };
    },
  };
  return { step, texels: () => texels };
}

module.exports = { jobStep };

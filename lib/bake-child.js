'use strict';
// The bake run by the command line in a child process: the exports print
// their progress lines on this process's stdout, and the steps and the
// outcome go there too, as lines starting with EVENT, in order with them.
const fs = require('node:fs');
const { bake, checkBake } = require('./bake');
const { BakeError } = require('./errors');
const { loadInput } = require('./input');
const { prepareFolder } = require('./output');

const EVENT = '@@glowsift ';

const emit = (event) => fs.writeSync(1, `${EVENT}${JSON.stringify(event)}\n`);

async function main({ input, out, options }) {
  try {
    prepareFolder(out);
    const map = await loadInput(input);
    checkBake(map.width, map.height, { ...options, source: map.source });
    emit({ type: 'loaded', source: map.source, width: map.width, height: map.height });
    const { manifest } = await bake(map.data, map.width, map.height, {
      ...options,
      out,
      source: map.source,
      onStep: ({ index, count, label, rows, steps }) => {
        if (index === 0) emit({ type: 'plan', costs: steps.map((s) => s.cost) });
        emit({ type: 'step', index, count, label, rows });
      },
    });
    emit({ type: 'done', files: manifest.files.map((f) => f.file).concat('manifest.json'), notes: manifest.notes });
  } catch (error) {
    emit({ type: 'error', message: error instanceof BakeError ? error.message : `internal error: ${error.stack}` });
    process.exitCode = 1;
  }
}

if (require.main === module) main(JSON.parse(process.argv[2]));

module.exports = { EVENT };

'use strict';
// The files a bake of `levels` levels writes, in its manifest's order: each
// level's .hdr, then the files both bakes write after them.
const bakeFiles = (levels) => [
  ...Array.from({ length: levels }, (_, k) => `specular_${k}.hdr`),
  'irradiance.hdr',
  'specular.ktx2',
  'irradiance.ktx2',
  'dfg.ktx2',
  'dfg.png',
  'pmrem.ktx2',
  'environment.env',
  'preview.png',
];

module.exports = { bakeFiles };

'use strict';
// environment.env, Babylon.js's prefiltered environment: 8 magic bytes, a
// NUL-terminated JSON header, then one RGBD PNG a face a mip (mip 0 first,
// faces +X, -X, +Y, -Y, +Z, -Z), each at the position the header gives it
// after the header.
const { encodePng } = require('./png');

const MAGIC = Buffer.from([0x86, 0x16, 0x87, 0x96, 0xf6, 0xd6, 0x96, 0x36]);
const LOD_GENERATION_SCALE = 0.8;

// Babylon's SphericalPolynomial of E / pi from the irradiance SH of the
// bake (`sh` the nine [r, g, b] coefficients, `factors` their basis
// constants, three.js order): the constant term is folded into the squares,
// as x^2 + y^2 + z^2 = 1 on the sphere. Babylon's direction (x, y, z) is
// the bake's (z, y, x), as its faces are laid out (csrc/bake/engine_chains.h).
function sphericalPolynomial(sh, factors) {
  const c = sh.map((rgb, k) => rgb.map((v) => v * factors[k]));
  const mix = (...terms) => [0, 1, 2].map((ch) => terms.reduce((sum, [k, w]) => sum + w * c[k][ch], 0));
  // The bake's terms: basis 1, y, z, x, xy, yz, 3z^2 - 1, xz, x^2 - y^2.
  const bake = {
    x: mix([3, 1]),
    y: mix([1, 1]),
    z: mix([2, 1]),
    xx: mix([0, 1], [6, -1], [8, 1]),
    yy: mix([0, 1], [6, -1], [8, -1]),
    zz: mix([0, 1], [6, 2]),
    xy: mix([4, 1]),
    yz: mix([5, 1]),
    zx: mix([7, 1]),
  };
  return {
    x: bake.z,
    y: bake.y,
    z: bake.x,
    xx: bake.zz,
    yy: bake.yy,
    zz: bake.xx,
    yz: bake.xy,
    zx: bake.zx,
    xy: bake.yz,
  };
}

// The whole file: `mips` [{ size, faces: [6 RGBA byte arrays] }], largest first.
async function envFile(mips, irradiance) {
  // Deflated side by side on node's thread pool.
  const images = await Promise.all(
    mips.flatMap(({ size, faces }) => faces.map((face) => encodePng(size, size, face, 4))),
  );
  let position = 0;
  const mipmaps = images.map((image) => {
    const entry = { length: image.byteLength, position };
    position += image.byteLength;
    return entry;
  });
  const header = {
    version: 2,
    width: mips[0].size,
    imageType: 'image/png',
    irradiance,
    specular: { mipmaps, lodGenerationScale: LOD_GENERATION_SCALE },
  };
  return [MAGIC, Buffer.from(`${JSON.stringify(header)}\0`, 'latin1'), ...images];
}

module.exports = { envFile, sphericalPolynomial, LOD_GENERATION_SCALE };

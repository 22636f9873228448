'use strict';
// environment.env, Babylon.js's prefiltered environment: 8 magic bytes, a
// NUL-terminated JSON header, then one RGBD PNG a face a mip (mip 0 first,
// faces +X, -X, +Y, -Y, +Z, -Z), then the irradiance cube's six, each at the
// position the header gives it after the header.
const { engine } = require('../native');

const MAGIC = Buffer.from([0x86, 0x16, 0x87, 0x96, 0xf6, 0xd6, 0x96, 0x36]);
// The lodGenerationScale the engine lays Babylon's chain out by, a float
// shown to its precision (0.8).
const lodGenerationScale = () => Number(engine().babylonLodScale().toPrecision(7));

// Babylon's SphericalPolynomial from the irradiance SH of the bake (`sh` the
// nine [r, g, b] coefficients, `factors` their basis constants, three.js
// order), in the convention of Babylon's own writer and reader. Babylon
// projects radiance to SH, convolves it with the cosine (bands x pi, 2 pi / 3,
// pi / 4), divides by pi to get the SH of E / pi, and stores
// SphericalPolynomial.FromHarmonics of that, whose constants carry the
// convolution's band weights 1, 2/3, 1/4 once more. Its reader undoes them:
// the PBR shader evaluates preScaledHarmonics (SphericalHarmonics.
// FromPolynomial, then each term times its basis constant), so the stored
// polynomial is E / pi's own with band 1 times 2/3 and band 2 times 1/4. The
// constant term is folded into the squares, as x^2 + y^2 + z^2 = 1 on the
// sphere. Babylon's direction (x, y, z) is the bake's (z, y, x), as its faces
// are laid out (csrc/bake/encodings/engine_chains.h).
function sphericalPolynomial(sh, factors) {
  const bands = engine().shCosineBands();
  const c = sh.map((rgb, k) => rgb.map((v) => v * factors[k] * bands[k]));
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

// The luminance-weighted mean direction of the radiance, in Babylon's axes:
// the irradiance cube's dominantDirection, which Babylon's rougher diffuse
// models lean on (it finds it as the mean of directions drawn in proportion
// to luminance). With L = sum c_k f_k b_k, the integral of L is 4 pi c_0 f_0
// and that of L x is 4 pi / 3 c_3 f_3 (likewise y, z): the mean is their ratio.
const LUMINANCE = [0.2126, 0.7152, 0.0722];
function dominantDirection(radiance, factors) {
  const luminance = (k) => factors[k] * radiance[k].reduce((sum, v, ch) => sum + v * LUMINANCE[ch], 0);
  const total = 3 * luminance(0);
  if (!(total > 0)) return [0, 0, 0];
  const [x, y, z] = [3, 1, 2].map((k) => luminance(k) / total);
  return [z, y, x];
}

// The header's entries of `images`, laid end to end.
function entriesOf(images) {
  let position = 0;
  return images.map((image) => {
    const entry = { length: image.byteLength, position };
    position += image.byteLength;
    return entry;
  });
}

// The whole file: `mips` [{ size, faces: [6 PNG files] }], largest first;
// `irradianceCube` { size, faces, dominantDirection } (E / pi, RGBD PNG
// faces), which Babylon's reader prefers to the polynomial, or null.
function envFile(mips, irradiance, irradianceCube) {
  const cubes = irradianceCube ? [...mips, irradianceCube] : mips;
  const images = cubes.flatMap(({ faces }) => faces);
  const entries = entriesOf(images);
  const mipmaps = entries.slice(0, 6 * mips.length);
  const header = {
    version: 2,
    width: mips[0].size,
    imageType: 'image/png',
    irradiance: irradianceCube
      ? {
          ...irradiance,
          irradianceTexture: {
            size: irradianceCube.size,
            faces: entries.slice(mipmaps.length),
            dominantDirection: irradianceCube.dominantDirection,
          },
        }
      : irradiance,
    specular: { mipmaps, lodGenerationScale: lodGenerationScale() },
  };
  return [MAGIC, Buffer.from(`${JSON.stringify(header)}\0`, 'latin1'), ...images];
}

module.exports = { envFile, sphericalPolynomial, dominantDirection, lodGenerationScale };

'use strict';
// Independent references for the bake's cube maps, written from the
// definitions: cube face geometry in the KTX / OpenGL orientation, exact
// texel solid angles, lat-long texel weights, and brute-force integrals.

// The direction through face coordinates (s, t) of `face`, each -1..1 (s to
// the right, t down), not normalised.
function faceDirection(face, s, t) {
  return [
    [1, -t, -s],
    [-1, -t, s],
    [s, 1, t],
    [s, -1, -t],
    [s, -t, 1],
    [-s, -t, -1],
  ][face];
}

// The unit direction through the centre of texel (i, j) of `face`, size n.
function texelDirection(face, i, j, n) {
  const d = faceDirection(face, (2 * (j + 0.5)) / n - 1, (2 * (i + 0.5)) / n - 1);
  const length = Math.hypot(...d);
  return d.map((c) => c / length);
}

// Every texel of a lat-long map `width` wide: { x, y, d, omega, t, p }, its
// centre direction, exact solid angle, polar angle and azimuth.
function latLongTexels(width) {
  const height = width / 2;
  const texels = [];
  for (let y = 0; y < height; y++) {
    const t = (Math.PI * (y + 0.5)) / height;
    const omega = ((2 * Math.PI) / width) * (Math.cos((Math.PI * y) / height) - Math.cos((Math.PI * (y + 1)) / height));
    for (let x = 0; x < width; x++) {
      const p = 2 * Math.PI * ((x + 0.5) / width - 0.5);
      texels.push({ x, y, d: [Math.sin(t) * Math.cos(p), Math.cos(t), Math.sin(t) * Math.sin(p)], omega, t, p });
    }
  }
  return texels;
}

// Where the KTX / OpenGL cube-map convention puts direction d on a cube of
// size n: the face of its major axis (+X, -X, +Y, -Y, +Z, -Z), and the row
// and column in texels, texel (i, j)'s centre at (i, j).
function cubePointOf([x, y, z], n) {
  const [ax, ay, az] = [Math.abs(x), Math.abs(y), Math.abs(z)];
  let face;
  let major;
  let sc;
  let tc;
  if (ax >= ay && ax >= az) [face, major, sc, tc] = [x > 0 ? 0 : 1, ax, x > 0 ? -z : z, -y];
  else if (ay >= az) [face, major, sc, tc] = [y > 0 ? 2 : 3, ay, x, y > 0 ? z : -z];
  else [face, major, sc, tc] = [z > 0 ? 4 : 5, az, z > 0 ? x : -x, -y];
  const texels = (c) => ((c / major + 1) / 2) * n - 0.5;
  return { face, row: texels(tc), column: texels(sc) };
}

// The solid angle of texel (i, j) of a face of n texels a side.
function texelSolidAngle(i, j, n) {
  const area = (x, y) => Math.atan2(x * y, Math.sqrt(x * x + y * y + 1));
  const [x0, y0] = [-1 + (2 * j) / n, -1 + (2 * i) / n];
  const [x1, y1] = [x0 + 2 / n, y0 + 2 / n];
  return area(x0, y0) - area(x0, y1) - area(x1, y0) + area(x1, y1);
}

// Every texel of a cube of size n: { face, i, j, index, d, omega }.
function cubeTexels(n) {
  const texels = [];
  for (let face = 0; face < 6; face++)
    for (let i = 0; i < n; i++)
      for (let j = 0; j < n; j++)
        texels.push({
          face,
          i,
          j,
          index: (face * n + i) * n + j,
          d: texelDirection(face, i, j, n),
          omega: texelSolidAngle(i, j, n),
        });
  return texels;
}

// The solid-angle mean of one channel of a cube (RGB faces, size n).
function cubeMean(faces, n, channel = 0) {
  let sum = 0;
  for (const t of cubeTexels(n)) sum += faces[3 * t.index + channel] * t.omega;
  return sum / (4 * Math.PI);
}

// The solid-angle mean of one channel of a lat-long map: row y covers
// cos(theta) from cos(pi y / h) to cos(pi (y + 1) / h).
function latLongMean({ width, height, data }, channel = 0) {
  let sum = 0;
  for (let y = 0; y < height; y++) {
    const band = Math.cos((Math.PI * y) / height) - Math.cos((Math.PI * (y + 1)) / height);
    for (let x = 0; x < width; x++) sum += data[(y * width + x) * 3 + channel] * band * ((2 * Math.PI) / width);
  }
  return sum / (4 * Math.PI);
}

const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

// The GGX-weighted mean of the cube around n, with n = v = r: weights
// D(h) (n.l) over every texel l of the hemisphere, h the half vector.
function ggxReference(texels, faces, n, roughness, channel = 0) {
  const a2 = roughness ** 4;
  let sum = 0;
  let weight = 0;
  for (const t of texels) {
    const [lx, ly, lz] = t.d;
    const nl = n[0] * lx + n[1] * ly + n[2] * lz;
    if (nl <= 0) continue;
    const hx = n[0] + lx;
    const hy = n[1] + ly;
    const hz = n[2] + lz;
    const nh = (n[0] * hx + n[1] * hy + n[2] * hz) / Math.sqrt(hx * hx + hy * hy + hz * hz);
    const denominator = nh * nh * (a2 - 1) + 1;
    const w = (a2 / (Math.PI * denominator * denominator)) * nl * t.omega;
    sum += faces[3 * t.index + channel] * w;
    weight += w;
  }
  return sum / weight;
}

// E(n) / pi of the cube: the cosine-weighted integral over the hemisphere.
function irradianceReference(texels, faces, n, channel = 0) {
  let sum = 0;
  for (const t of texels) {
    const c = dot(n, t.d);
    if (c > 0) sum += faces[3 * t.index + channel] * c * t.omega;
  }
  return sum / Math.PI;
}

// The plain SH sum of nine RGB coefficients in three.js's order at unit n.
function shSum(coefficients, [x, y, z], channel = 0) {
  const basis = [
    0.282095,
    0.488603 * y,
    0.488603 * z,
    0.488603 * x,
    1.092548 * x * y,
    1.092548 * y * z,
    0.315392 * (3 * z * z - 1),
    1.092548 * x * z,
    0.546274 * (x * x - y * y),
  ];
  return basis.reduce((sum, b, k) => sum + b * coefficients[3 * k + channel], 0);
}

const percentile = (values, p) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(p * values.length))];

module.exports = {
  faceDirection,
  texelDirection,
  latLongTexels,
  cubePointOf,
  texelSolidAngle,
  cubeTexels,
  cubeMean,
  latLongMean,
  ggxReference,
  irradianceReference,
  shSum,
  percentile,
  dot,
};

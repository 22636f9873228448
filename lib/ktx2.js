'use strict';
// KTX2 files (written with ktx-parse): cube maps of RGBA half or float, six
// faces per level in the KTX order +X, -X, +Y, -Y, +Z, -Z, each face in the
// KTX / OpenGL cube-map orientation for the world axes of the lat-long maps;
// and 2D tables of two half-float channels.
const { run } = require('./engine');

const FORMATS = {
  rgba16f: { name: 'VK_FORMAT_R16G16B16A16_SFLOAT', bytes: 2, channels: 4 },
  rgba32f: { name: 'VK_FORMAT_R32G32B32A32_SFLOAT', bytes: 4, channels: 4 },
  rg16f: { name: 'VK_FORMAT_R16G16_SFLOAT', bytes: 2, channels: 2 },
};

// getCubmap's faces, numbered around the horizon (+X, +Z, -X, -Z, +Y, -Y),
// for each KTX face: which one, and where KTX texel (row i, column j) lies
// in it, as the texel index start + i * down + j * across for face size n.
const mirrored = (n) => ({ start: n - 1, down: n, across: -1 }); // (i, n - 1 - j)
const KTX_FACES = [
  { dir: 0, at: mirrored }, // +X
  { dir: 2, at: mirrored }, // -X
  { dir: 4, at: (n) => ({ start: 0, down: 1, across: n }) }, // +Y: (j, i)
  { dir: 5, at: (n) => ({ start: n * n - 1, down: -1, across: -n }) }, // -Y: (n - 1 - j, n - 1 - i)
  { dir: 1, at: mirrored }, // +Z
  { dir: 3, at: mirrored }, // -Z
];

const LARGEST_FLOAT = 3.4028234663852886e38;

// getCubmap's six faces (Float32Array RGB, size x size each) as one array of
// RGB texels in the KTX face order and orientation.
function ktxFacesFromExport(faces, size) {
  const texels = size * size;
  const out = new Float32Array(6 * texels * 3);
  KTX_FACES.forEach((face, f) => {
    const source = faces[face.dir];
    const { start, down, across } = face.at(size);
    for (let i = 0; i < size; i++) {
      for (let j = 0; j < size; j++) {
        const from = (start + i * down + j * across) * 3;
        const to = (f * texels + i * size + j) * 3;
        out[to] = source[from];
        out[to + 1] = source[from + 1];
        out[to + 2] = source[from + 2];
      }
    }
  });
  return out;
}

// Texels of `from` channels each into the format's channels, packed by the
// engine (a fourth channel the source lacks is 1). Values the texel type
// cannot hold (beyond 65504 in a half; an overflow to infinity in a float,
// since the input is finite) are stored as its largest finite value with
// their sign, and counted in `tally.saturated`.
async function texelBytes(data, from, format, tally) {
  const out = new Uint8Array((data.length / from) * format.channels * format.bytes);
  tally.saturated += await run('packTexels', [data, from, format.channels, format.bytes === 2 ? 0 : 1, out]);
  return out;
}

// A KTX2 file of float texels: `levels` [{ size, data }] from the largest
// down, `data` the faces' texels in KTX order (faceCount of them), `from`
// channels a texel; written as RGBA (rgba16f / rgba32f) or RG (rg16f).
// `tally.saturated` counts the values stored as the format's largest.
async function encodeTexture({ levels, faceCount, from, format, tally = { saturated: 0 } }) {
  const bytes = [];
  for (const { size, data } of levels)
    bytes.push({ size, bytes: await texelBytes(data, from, FORMATS[format], tally) });
  return ktxFile({ levels: bytes, faceCount, format });
}

// A KTX2 file around texels already packed: `levels` [{ size, bytes }].
async function ktxFile({ levels, faceCount, format: formatName }) {
  const format = FORMATS[formatName];
  const ktx = await import('ktx-parse');
  const container = ktx.createDefaultContainer();
  container.vkFormat = ktx[format.name];
  container.typeSize = format.bytes;
  container.pixelWidth = levels[0].size;
  container.pixelHeight = levels[0].size;
  container.faceCount = faceCount;
  container.levelCount = levels.length;
  container.levels = levels.map(({ bytes }) => ({ levelData: bytes, uncompressedByteLength: bytes.byteLength }));
  const dfd = container.dataFormatDescriptor[0];
  dfd.colorModel = ktx.KHR_DF_MODEL_RGBSDA;
  dfd.colorPrimaries = ktx.KHR_DF_PRIMARIES_BT709;
  dfd.transferFunction = ktx.KHR_DF_TRANSFER_LINEAR;
  dfd.flags = ktx.KHR_DF_FLAG_ALPHA_STRAIGHT;
  dfd.bytesPlane = [format.channels * format.bytes, 0, 0, 0, 0, 0, 0, 0];
  const channels = [
    ktx.KHR_DF_CHANNEL_RGBSDA_RED,
    ktx.KHR_DF_CHANNEL_RGBSDA_GREEN,
    ktx.KHR_DF_CHANNEL_RGBSDA_BLUE,
    ktx.KHR_DF_CHANNEL_RGBSDA_ALPHA,
  ];
  dfd.samples = channels.slice(0, format.channels).map((channel, c) => ({
    bitOffset: c * 8 * format.bytes,
    bitLength: 8 * format.bytes - 1,
    channelType: channel | ktx.KHR_DF_SAMPLE_DATATYPE_FLOAT | ktx.KHR_DF_SAMPLE_DATATYPE_SIGNED,
    samplePosition: [0, 0, 0, 0],
    // -1.0f and 1.0f as 32-bit patterns, read as signed.
    sampleLower: 0xbf800000 | 0,
    sampleUpper: 0x3f800000,
  }));
  container.keyValue = { KTXorientation: 'rd' };
  return ktx.write(container, { keepWriter: false });
}

// A cube map: `levels` [{ size, data }] with `data` the six faces in KTX
// order, RGB.
const encodeCubemap = (levels, format, tally) => encodeTexture({ levels, faceCount: 6, from: 3, format, tally });

// The cube face size of a lat-long level `width` texels wide (width / 4,
// from 8 to 1024, a power of two), or 0 when it gives none.
const faceSizeOf = (width) => ([8, 16, 32, 64, 128, 256, 512, 1024].includes(width / 4) ? width / 4 : 0);

module.exports = { encodeCubemap, encodeTexture, ktxFile, ktxFacesFromExport, faceSizeOf, LARGEST_FLOAT };

'use strict';
// KTX2 files (written with ktx-parse) around the texels the bake's jobs
// pack: cube maps of RGBA half or float, or of UASTC HDR 4x4 blocks, six
// faces per level in the KTX order +X, -X, +Y, -Y, +Z, -Z, each face in the
// KTX / OpenGL cube-map orientation for the world axes of the lat-long
// maps; and 2D tables of two half-float channels. Each level may be
// supercompressed with Zstandard.
const { run } = require('../engine');
const { encodeCube } = require('./uastc');

// A sample of the data format descriptor: `bits` bits of `channel` from
// bit `offset`, with the flags and the sample's lower and upper values.
const sample = (channel, offset, bits, sampleLower, sampleUpper) => ({
  bitOffset: offset,
  bitLength: bits - 1,
  channelType: channel,
  samplePosition: [0, 0, 0, 0],
  sampleLower,
  sampleUpper,
});
const [RED, GREEN, BLUE, ALPHA] = [0, 1, 2, 15];
const FLOAT = 0x80; // KHR_DF_SAMPLE_DATATYPE_FLOAT
const SIGNED = 0x40; // KHR_DF_SAMPLE_DATATYPE_SIGNED
const EXPONENT = 0x20; // KHR_DF_SAMPLE_DATATYPE_EXPONENT
const [MINUS_ONE, ONE] = [0xbf800000 | 0, 0x3f800000]; // -1.0f and 1.0f as 32-bit patterns

// Signed float channels of `bytes` bytes each, red first.
const floatSamples = (count, bytes) =>
  [RED, GREEN, BLUE, ALPHA]
    .slice(0, count)
    .map((channel, c) => sample(channel | FLOAT | SIGNED, 8 * bytes * c, 8 * bytes, MINUS_ONE, ONE));

// Each format's Vulkan name, the bytes of a texel (of a block, for a block
// format) and the samples of its descriptor, as the Khronos Data Format
// lays them out. A shared exponent is an unsigned 9-bit mantissa (1.0 at
// 256, with the bias of 15 and the 9 mantissa bits taken in: upper 8448)
// and the exponent, described once for each channel.
const FORMATS = {
  rgba16f: { name: 'VK_FORMAT_R16G16B16A16_SFLOAT', bytes: 8, typeSize: 2, samples: floatSamples(4, 2) },
  rgba32f: { name: 'VK_FORMAT_R32G32B32A32_SFLOAT', bytes: 16, typeSize: 4, samples: floatSamples(4, 4) },
  rg16f: { name: 'VK_FORMAT_R16G16_SFLOAT', bytes: 4, typeSize: 2, samples: floatSamples(2, 2) },
  rgb9e5: {
    name: 'VK_FORMAT_E5B9G9R9_UFLOAT_PACK32',
    bytes: 4,
    typeSize: 4,
    samples: [RED, GREEN, BLUE].flatMap((channel, c) => [
      sample(channel, 9 * c, 9, 0, 8448),
      sample(channel | EXPONENT, 27, 5, 15, 31),
    ]),
  },
  r11g11b10: {
    name: 'VK_FORMAT_B10G11R11_UFLOAT_PACK32',
    bytes: 4,
    typeSize: 4,
    samples: [
      sample(RED | FLOAT, 0, 11, 0, ONE),
      sample(GREEN | FLOAT, 11, 11, 0, ONE),
      sample(BLUE | FLOAT, 22, 10, 0, ONE),
    ],
  },
  // Basis Universal's UASTC HDR 4x4: ASTC HDR blocks, told apart from any
  // other ASTC by the colour model (as the Basis transcoder and three's
  // KTX2Loader read it), one 128-bit sample of RGB.
  'uastc-hdr': {
    name: 'VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK_EXT',
    bytes: 16,
    typeSize: 1,
    block: 4,
    colorModel: 167, // KHR_DF_MODEL_UASTC_HDR_4X4
    samples: [sample(RED | FLOAT, 0, 128, 0, ONE)],
  },
};

const LARGEST_FLOAT = 3.4028234663852886e38;

// Byte offsets in a KTX2 file: after its 12-byte identifier, the pixel width
// and height, the key/value data's offset and length, the level index.
const PIXEL_WIDTH = 12 + 8;
const PIXEL_HEIGHT = 12 + 12;
const KVD = 12 + 44;
const LEVEL_INDEX = 12 + 68;

// The chunks of a KTX2 file whose bytes up to its levels are `head`, with
// its level index filled in: where each level lies (the smallest first,
// each aligned to `align`) and how long it is, and how long once inflated.
// The levels are written as they are: a file of many megabytes is never
// joined on the event loop.
function chunksAround(head, levels, align) {
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  const end = view.getUint32(KVD, true) + view.getUint32(KVD + 4, true);
  const chunks = [head.subarray(0, end)];
  let offset = end;
  for (let i = levels.length - 1; i >= 0; i--) {
    const padding = (align - (offset % align)) % align;
    if (padding > 0) chunks.push(new Uint8Array(padding));
    offset += padding;
    const length = levels[i].bytes.byteLength;
    view.setBigUint64(LEVEL_INDEX + 24 * i, BigInt(offset), true);
    view.setBigUint64(LEVEL_INDEX + 24 * i + 8, BigInt(length), true);
    view.setBigUint64(LEVEL_INDEX + 24 * i + 16, BigInt(levels[i].inflated ?? length), true);
    chunks.push(levels[i].bytes);
    offset += length;
  }
  return chunks;
}

// A level's alignment: a texel block's and 4's least common multiple, or 1
// when the levels are supercompressed.
function levelAlignment(bytes, supercompressed) {
  if (supercompressed) return 1;
  const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));
  return (bytes * 4) / gcd(bytes, 4);
}

// `levels` each as one Zstandard frame at `zstd` (1 to 22), in the engine.
const supercompressed = (levels, zstd) =>
  Promise.all(
    levels.map(async (level) => ({
      ...level,
      bytes: new Uint8Array(await run('compressZstd', [level.bytes, zstd])),
      inflated: level.bytes.byteLength,
    })),
  );

// A KTX2 file around texels already packed: `levels` [{ size, bytes }],
// supercompressed at level `zstd` unless it is 0; the chunks to write one
// after another.
async function ktxFile({ levels, faceCount, format: formatName, zstd = 0 }) {
  const format = FORMATS[formatName];
  const ktx = await import('ktx-parse');
  const container = ktx.createDefaultContainer();
  container.vkFormat = ktx[format.name];
  container.typeSize = format.typeSize;
  if (zstd > 0) container.supercompressionScheme = ktx.KHR_SUPERCOMPRESSION_ZSTD;
  // ktx-parse writes the header, descriptor and key/values of a container
  // of one texel a face (its alignment comes from level 0's bytes), whose
  // size is then set; chunksAround adds the levels.
  container.pixelWidth = 1;
  container.pixelHeight = 1;
  container.faceCount = faceCount;
  container.levelCount = levels.length;
  container.levels = levels.map((_, m) => {
    const levelData = new Uint8Array(m === 0 ? format.bytes * faceCount : 0);
    return { levelData, uncompressedByteLength: levelData.byteLength };
  });
  const dfd = container.dataFormatDescriptor[0];
  dfd.colorModel = format.colorModel ?? ktx.KHR_DF_MODEL_RGBSDA;
  if (format.block) dfd.texelBlockDimension = [format.block - 1, format.block - 1, 0, 0];
  dfd.colorPrimaries = ktx.KHR_DF_PRIMARIES_BT709;
  dfd.transferFunction = ktx.KHR_DF_TRANSFER_LINEAR;
  dfd.flags = format.block ? 0 : ktx.KHR_DF_FLAG_ALPHA_STRAIGHT;
  dfd.bytesPlane = [format.bytes, 0, 0, 0, 0, 0, 0, 0];
  dfd.samples = format.samples.map((s) => ({ ...s, samplePosition: [...s.samplePosition] }));
  container.keyValue = { KTXorientation: 'rd' };
  const head = ktx.write(container, { keepWriter: false });
  const header = new DataView(head.buffer, head.byteOffset, head.byteLength);
  header.setUint32(PIXEL_WIDTH, levels[0].size, true);
  header.setUint32(PIXEL_HEIGHT, levels[0].size, true);
  const written = zstd > 0 ? await supercompressed(levels, zstd) : levels;
  return chunksAround(head, written, levelAlignment(format.bytes, zstd > 0));
}

// The texel of a cube of `size` a face that unit direction [x, y, z] falls
// in: its face (in the KTX order), column and row, in the KTX / OpenGL
// orientation.
function cubeTexelOf([x, y, z], size) {
  const [ax, ay, az] = [Math.abs(x), Math.abs(y), Math.abs(z)];
  let face, s, t, major;
  if (ax >= ay && ax >= az) [face, s, t, major] = x > 0 ? [0, -z, -y, ax] : [1, z, -y, ax];
  else if (ay >= az) [face, s, t, major] = y > 0 ? [2, x, z, ay] : [3, x, -z, ay];
  else [face, s, t, major] = z > 0 ? [4, x, -y, az] : [5, -x, -y, az];
  const at = (c) => Math.min(size - 1, Math.floor(((c / major + 1) / 2) * size));
  return { face, column: at(s), row: at(t) };
}

// The encoder's effort (0 to 4) for level `level` of faces of `size`: the
// mirror's blocks err alike at every effort (their error is the format's
// own), the other large levels' less at its default of 1, and the smallest
// (a few blocks spanning a face, each over a wide angle) least at its
// highest, which costs little there (some 20 and 150 us a texel).
function uastcEffort(level, size) {
  if (level === 0) return 0;
  if (size >= 64) return 1;
  return size >= 16 ? 3 : 4;
}
// A compact source whose level-0 blocks err more than this is noted.
const SOURCE_BLOCK_ERROR = 0.03;

// The notes on the compact sources `lights` ({ direction }) whose blocks
// err more than SOURCE_BLOCK_ERROR at level 0 of a cube of `size` a face,
// from each face's block errors: the largest within a block of the light's.
function sourceBlockNotes(file, lights, size, faceBlockErrors) {
  const blocksWide = Math.ceil(size / 4);
  return lights.flatMap(({ direction }) => {
    const { face, column, row } = cubeTexelOf(direction, size);
    let worst = 0;
    for (let by = Math.max(0, (row >> 2) - 1); by <= Math.min(blocksWide - 1, (row >> 2) + 1); by++)
      for (let bx = Math.max(0, (column >> 2) - 1); bx <= Math.min(blocksWide - 1, (column >> 2) + 1); bx++)
        worst = Math.max(worst, faceBlockErrors[face][by * blocksWide + bx]);
    if (!(worst > SOURCE_BLOCK_ERROR)) return [];
    const toward = direction.map((c) => c.toFixed(2)).join(', ');
    return [
      `${file}: the blocks around the light toward (${toward}) err ${(100 * worst).toFixed(0)} % in level 0 as UASTC HDR codes them; --split-sun hands it to the renderer as a light`,
    ];
  });
}

// The UASTC HDR encodings of a bake's cubes, started together: the first a
// file asks for starts every one added, so that the pool codes the bands of
// all of them at once.
function cubeEncodings() {
  const cubes = new Map();
  let started = false;
  return {
    // `levelsOf()` gives the cube's levels [{ size, bytes }] once its job has run.
    add(file, levelsOf) {
      cubes.set(file, { levelsOf, encoded: null });
    },
    of(file, signal) {
      if (!started) {
        started = true;
        for (const cube of cubes.values()) {
          cube.encoded = encodeCube(cube.levelsOf(), { effortOf: uastcEffort, signal });
          cube.encoded.catch(() => {}); // a file whose step never comes leaves its failure to the one that fails
        }
      }
      return cubes.get(file).encoded;
    },
  };
}

// The cube map files of a bake: `cube(file, levelsOf)` is the bytesOf
// (output/files.js) of KTX2 file `file` of `levelsOf()` [{ size, bytes }]
// packed as `format` (for uastc-hdr, RGBA half floats, coded together with
// the bake's other cubes when `asked(file)`), each level supercompressed at
// `zstd` unless it is 0. A compressed file's tally gets each level's
// encoding errors and the notes on `lights()` (see sourceBlockNotes).
function cubeFiles({ format, zstd, lights, asked }) {
  const encodings = cubeEncodings();
  return (file, levelsOf) => {
    if (format !== 'uastc-hdr') return () => ktxFile({ levels: levelsOf(), faceCount: 6, format, zstd });
    if (asked(file)) encodings.add(file, levelsOf);
    return async (tally, signal) => {
      const encoded = await encodings.of(file, signal);
      tally.errors = encoded.levels.map(({ errors }) => errors);
      const { size } = encoded.levels[0];
      tally.notes = sourceBlockNotes(file, lights(), size, encoded.faceBlockErrors);
      return ktxFile({ levels: encoded.levels, faceCount: 6, format, zstd });
    };
  };
}

module.exports = { ktxFile, cubeFiles, cubeTexelOf, LARGEST_FLOAT };

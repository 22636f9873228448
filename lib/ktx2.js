'use strict';
// KTX2 files (written with ktx-parse) around the texels the bake's jobs
// pack: cube maps of RGBA half or float, six faces per level in the KTX
// order +X, -X, +Y, -Y, +Z, -Z, each face in the KTX / OpenGL cube-map
// orientation for the world axes of the lat-long maps; and 2D tables of two
// half-float channels.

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

// Each format's Vulkan name, the bytes of a texel and the samples of its
// descriptor, as the Khronos Data Format lays them out. A
// shared exponent is an unsigned 9-bit mantissa (1.0 at 256, with the bias
// of 15 and the 9 mantissa bits taken in: upper 8448) and the exponent,
// described once for each channel.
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
// each aligned to its texel block and to 4) and how long it is. The levels
// are written as they are: a file of many megabytes is never joined on
// the event loop.
function chunksAround(head, levels, texelBytes) {
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  const end = view.getUint32(KVD, true) + view.getUint32(KVD + 4, true);
  const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));
  const align = (texelBytes * 4) / gcd(texelBytes, 4);
  const chunks = [head.subarray(0, end)];
  let offset = end;
  for (let i = levels.length - 1; i >= 0; i--) {
    const padding = (align - (offset % align)) % align;
    if (padding > 0) chunks.push(new Uint8Array(padding));
    offset += padding;
    const length = levels[i].bytes.byteLength;
    view.setBigUint64(LEVEL_INDEX + 24 * i, BigInt(offset), true);
    view.setBigUint64(LEVEL_INDEX + 24 * i + 8, BigInt(length), true);
    view.setBigUint64(LEVEL_INDEX + 24 * i + 16, BigInt(length), true);
    chunks.push(levels[i].bytes);
    offset += length;
  }
  return chunks;
}

// A KTX2 file around texels already packed: `levels` [{ size, bytes }]; the
// chunks to write one after another.
async function ktxFile({ levels, faceCount, format: formatName }) {
  const format = FORMATS[formatName];
  const ktx = await import('ktx-parse');
  const container = ktx.createDefaultContainer();
  container.vkFormat = ktx[format.name];
  container.typeSize = format.typeSize;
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
  dfd.colorModel = ktx.KHR_DF_MODEL_RGBSDA;
  dfd.colorPrimaries = ktx.KHR_DF_PRIMARIES_BT709;
  dfd.transferFunction = ktx.KHR_DF_TRANSFER_LINEAR;
  dfd.flags = ktx.KHR_DF_FLAG_ALPHA_STRAIGHT;
  dfd.bytesPlane = [format.bytes, 0, 0, 0, 0, 0, 0, 0];
  dfd.samples = format.samples.map((s) => ({ ...s, samplePosition: [...s.samplePosition] }));
  container.keyValue = { KTXorientation: 'rd' };
  const head = ktx.write(container, { keepWriter: false });
  const header = new DataView(head.buffer, head.byteOffset, head.byteLength);
  header.setUint32(PIXEL_WIDTH, levels[0].size, true);
  header.setUint32(PIXEL_HEIGHT, levels[0].size, true);
  return chunksAround(head, levels, format.bytes);
}

// The cube face size of a lat-long level `width` texels wide (width / 4,
// from 8 to 1024, a power of two), or 0 when it gives none.
const faceSizeOf = (width) => ([8, 16, 32, 64, 128, 256, 512, 1024].includes(width / 4) ? width / 4 : 0);

module.exports = { ktxFile, faceSizeOf, LARGEST_FLOAT };

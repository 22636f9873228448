'use strict';
// KTX2 files (written with ktx-parse) around the texels the bake's jobs
// pack: cube maps of RGBA half or float, six faces per level in the KTX
// order +X, -X, +Y, -Y, +Z, -Z, each face in the KTX / OpenGL cube-map
// orientation for the world axes of the lat-long maps; and 2D tables of two
// half-float channels.

const FORMATS = {
  rgba16f: { name: 'VK_FORMAT_R16G16B16A16_SFLOAT', bytes: 2, channels: 4 },
  rgba32f: { name: 'VK_FORMAT_R32G32B32A32_SFLOAT', bytes: 4, channels: 4 },
  rg16f: { name: 'VK_FORMAT_R16G16_SFLOAT', bytes: 2, channels: 2 },
};

const LARGEST_FLOAT = 3.4028234663852886e38;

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

// The cube face size of a lat-long level `width` texels wide (width / 4,
// from 8 to 1024, a power of two), or 0 when it gives none.
const faceSizeOf = (width) => ([8, 16, 32, 64, 128, 256, 512, 1024].includes(width / 4) ? width / 4 : 0);

module.exports = { ktxFile, faceSizeOf, LARGEST_FLOAT };

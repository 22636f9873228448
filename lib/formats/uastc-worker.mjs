// A worker of the UASTC HDR pool (lib/formats/uastc.js): the Basis Universal
// encoder, instantiated once from the module the pool compiled, encodes one
// block-aligned band of a face at a time, then decodes the blocks with the
// same library's transcoder to measure what the encoding lost.
import { parentPort, workerData } from 'node:worker_threads';
import { read } from 'ktx-parse';

import { ENCODER } from './uastc-encoder.mjs';

const { default: factory } = await import(ENCODER.script);
const basis = await factory({
  instantiateWasm(imports, receive) {
    WebAssembly.instantiate(workerData.module, imports).then((instance) => receive(instance, workerData.module));
    return {};
  },
  print() {},
  printErr() {},
});
basis.initializeBasis();

// Every half float's value, for the error sums.
const HALF = Float32Array.from({ length: 65536 }, (_, h) => basis.convertHalfToFloat(h));

// The KTX2 file of `halves` (RGBA half floats, width x height) as UASTC
// HDR 4x4 at `effort` (0 to 4): one level, no supercompression.
function encodedFile(halves, width, height, effort) {
  const encoder = new basis.BasisEncoder();
  try {
    encoder.setCreateKTX2File(true);
    encoder.setMipGen(false);
    encoder.setFormatMode(basis.basis_tex_format.cUASTC_HDR_4x4.value);
    encoder.setKTX2UASTCSupercompression(false);
    encoder.setUASTCHDRQualityLevel(effort);
    const bytes = new Uint8Array(halves.buffer, halves.byteOffset, halves.byteLength);
    if (!encoder.setSliceSourceImageHDR(0, bytes, width, height, basis.hdr_image_type.cHITRGBAHalfFloat, false, 1))
      throw new Error('the encoder refused the texels');
    const file = new Uint8Array(4 * width * height + 65536);
    const length = encoder.encode(file);
    if (length === 0) throw new Error('the encoder failed');
    return file.subarray(0, length);
  } finally {
    encoder.delete();
  }
}

// The RGBA half floats the transcoder decodes from the file's level 0.
function decodedHalves(file, width, height) {
  const ktx = new basis.KTX2File(file);
  try {
    // The transcoder copies bytes in, whatever the array it is given.
    const bytes = new Uint8Array(8 * width * height);
    const format = basis.transcoder_texture_format.cTFRGBA_HALF.value;
    if (!ktx.startTranscoding() || !ktx.transcodeImage(bytes, 0, 0, 0, format, 0, -1, -1))
      throw new Error('the transcoder could not decode the blocks');
    return new Uint16Array(bytes.buffer);
  } finally {
    ktx.close();
    ktx.delete();
  }
}

// The errors the encoding made: the L1 distances of the decoded RGB from
// the source's, summed with the source's own L1 sizes (their ratio is the
// band's mean relative error, and the sums add over bands); per texel the
// same ratio, a texel darker than a hundredth of the band's mean taken as
// that bright, in a histogram (its bins in workerData) for the
// percentiles; and per 4 x 4 block its ratio, for the blocks around a
// compact source.
const { binsPerOctave: BINS_PER_OCTAVE, lowestOctave: LOWEST_OCTAVE, octaves } = workerData.histogram;
const BINS = BINS_PER_OCTAVE * octaves;
const DARK_SHARE = 0.01;
function errorsOf(source, decoded, width, height) {
  const texels = width * height;
  const distance = new Float64Array(texels);
  const size = new Float64Array(texels);
  for (let t = 0; t < texels; t++)
    for (let c = 0; c < 3; c++) {
      distance[t] += Math.abs(HALF[decoded[4 * t + c]] - HALF[source[4 * t + c]]);
      size[t] += Math.abs(HALF[source[4 * t + c]]);
    }
  let diff = 0;
  let light = 0;
  for (let t = 0; t < texels; t++) {
    diff += distance[t];
    light += size[t];
  }
  const floor = Math.max(2 ** LOWEST_OCTAVE, (DARK_SHARE * light) / texels);
  const bins = new Uint32Array(BINS);
  const blocksWide = Math.ceil(width / 4);
  const blockDiff = new Float64Array(blocksWide * Math.ceil(height / 4));
  const blockSize = new Float64Array(blockDiff.length);
  for (let t = 0; t < texels; t++) {
    const block = ((t / width) >> 2) * blocksWide + ((t % width) >> 2);
    blockDiff[block] += distance[t];
    blockSize[block] += size[t];
    const ratio = distance[t] / Math.max(size[t], floor);
    const bin = ratio > 0 ? Math.floor(BINS_PER_OCTAVE * (Math.log2(ratio) - LOWEST_OCTAVE)) : 0;
    bins[Math.min(BINS - 1, Math.max(0, bin))]++;
  }
  const blocks = Float32Array.from(blockDiff, (d, k) => d / Math.max(blockSize[k], floor));
  return { diff, light, bins, blocks };
}

parentPort.on('message', ({ id, halves, width, height, effort }) => {
  try {
    const file = encodedFile(halves, width, height, effort);
    const errors = errorsOf(halves, decodedHalves(file, width, height), width, height);
    const blocks = read(file).levels[0].levelData.slice();
    parentPort.postMessage({ id, blocks, errors }, [blocks.buffer, errors.bins.buffer, errors.blocks.buffer]);
  } catch (error) {
    parentPort.postMessage({ id, error: error.message });
  }
});
parentPort.postMessage({ ready: true });

'use strict';
// A minimal OpenEXR writer for test fixtures, straight from the file
// format's definition: scanline image, no compression, channels B, G, R of
// one pixel type (1 half, 2 float), line order increasing y (row 0 first).

function half(value) {
  const f32 = new Float32Array([value]);
  const bits = new Uint32Array(f32.buffer)[0];
  const sign = (bits >>> 16) & 0x8000;
  const exponent = ((bits >>> 23) & 0xff) - 127 + 15;
  const mantissa = bits & 0x7fffff;
  if ((bits & 0x7fffffff) === 0) return sign;
  if (exponent <= 0 || exponent >= 31) throw new Error(`fixture value ${value} is not a normal half`);
  if (mantissa & 0x1fff) throw new Error(`fixture value ${value} is not exact in half`);
  return sign | (exponent << 10) | (mantissa >>> 13);
}

// `rgb`: Float32Array of width x height x 3, row 0 at the top.
function writeExr(width, height, rgb, pixelType = 2) {
  const parts = [];
  const bytes = (n) => Buffer.alloc(n);
  const int32 = (v) => {
    const b = bytes(4);
    b.writeInt32LE(v);
    return b;
  };
  const float = (v) => {
    const b = bytes(4);
    b.writeFloatLE(v);
    return b;
  };
  const text = (s) => Buffer.from(`${s}\0`, 'latin1');
  const attribute = (name, type, value) => parts.push(text(name), text(type), int32(value.length), value);
  parts.push(int32(20000630), int32(2));
  const channels = ['B', 'G', 'R'].map((c) =>
    Buffer.concat([text(c), int32(pixelType), Buffer.from([0, 0, 0, 0]), int32(1), int32(1)]),
  );
  attribute('channels', 'chlist', Buffer.concat([...channels, Buffer.from([0])]));
  attribute('compression', 'compression', Buffer.from([0]));
  const box = Buffer.concat([int32(0), int32(0), int32(width - 1), int32(height - 1)]);
  attribute('dataWindow', 'box2i', box);
  attribute('displayWindow', 'box2i', box);
  attribute('lineOrder', 'lineOrder', Buffer.from([0]));
  attribute('pixelAspectRatio', 'float', float(1));
  attribute('screenWindowCenter', 'v2f', Buffer.concat([float(0), float(0)]));
  attribute('screenWindowWidth', 'float', float(1));
  parts.push(Buffer.from([0]));
  const header = Buffer.concat(parts);
  const size = pixelType === 1 ? 2 : 4;
  const lineBytes = width * 3 * size;
  const table = bytes(8 * height);
  const lines = [];
  let offset = header.length + table.length;
  for (let y = 0; y < height; y++) {
    table.writeBigUInt64LE(BigInt(offset), 8 * y);
    const line = bytes(8 + lineBytes);
    line.writeInt32LE(y, 0);
    line.writeInt32LE(lineBytes, 4);
    let at = 8;
    for (const channel of [2, 1, 0]) {
      for (let x = 0; x < width; x++) {
        const v = rgb[(y * width + x) * 3 + channel];
        if (size === 2) line.writeUInt16LE(half(v), at);
        else line.writeFloatLE(v, at);
        at += size;
      }
    }
    lines.push(line);
    offset += line.length;
  }
  return Buffer.concat([header, table, ...lines]);
}

// The same kind of map written by three's EXRExporter, ZIP or ZIPS
// (`compression` 3 or 2), in half or float texels. The exporter takes RGBA
// rows bottom first.
async function exportedExr(width, height, rgb, { half, compression }) {
  const THREE = await import('three');
  const { EXRExporter } = await import('three/examples/jsm/exporters/EXRExporter.js');
  const rgba = new Float32Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++)
      rgba.set([...rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3), 1], ((height - 1 - y) * width + x) * 4);
  }
  const texture = new THREE.DataTexture(rgba, width, height, THREE.RGBAFormat, THREE.FloatType);
  const type = half ? THREE.HalfFloatType : THREE.FloatType;
  return Buffer.from(await new EXRExporter().parse(texture, { type, compression }));
}

module.exports = { writeExr, exportedExr };

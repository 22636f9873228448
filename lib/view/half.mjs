// Floats as half floats for the page's textures, rounded to nearest, ties
// to even, as a GPU converts them.

// A float's bits, through one scratch word rather than two arrays a texel.
const scratch = new Float32Array(1);
const scratchBits = new Uint32Array(scratch.buffer);

// `kept` plus one when the `dropped` low bits of `bits` are over half their
// unit, or half of it with `kept` odd.
function roundedUp(kept, bits, dropped) {
  const rest = bits & ((1 << dropped) - 1);
  const half = 1 << (dropped - 1);
  return kept + (rest > half || (rest === half && kept & 1) ? 1 : 0);
}

// The nearest half float to `value` as its 16 bits; beyond the largest, an
// infinity, as the rounding gives.
export function toHalf(value) {
  scratch[0] = value;
  const x = scratchBits[0];
  const sign = (x >>> 16) & 0x8000;
  const biased = (x >>> 23) & 0xff;
  const fraction = x & 0x7fffff;
  if (biased === 0xff) return sign | 0x7c00 | (fraction ? 0x200 : 0);
  const exponent = biased - 127 + 15;
  if (exponent >= 31) return sign | 0x7c00;
  if (exponent <= 0) {
    // A subnormal half: the implicit bit shifted in; below half the smallest, zero.
    if (exponent < -10) return sign;
    const shift = 14 - exponent;
    const bits = fraction | 0x800000;
    return sign | roundedUp(bits >> shift, bits, shift);
  }
  // A carry out of the mantissa steps the exponent, up to the infinity.
  return sign | roundedUp((exponent << 10) | (fraction >> 13), fraction, 13);
}

// Where the Basis Universal encoder (Apache-2.0, built as WebAssembly and
// shipped by the ktx2-encoder package) lies: its package exports no path to
// it, so it is found beside the package's own entry.
const entry = import.meta.resolve('ktx2-encoder');
export const ENCODER = {
  script: new URL('../basis/basis_encoder.js', entry),
  wasm: new URL('../basis/basis_encoder.wasm', entry),
};

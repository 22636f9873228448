/**
 * A map buffer: float RGB texels, row-major, row 0 at the +Y pole. Views are
 * accepted, but the whole underlying ArrayBuffer is used from its first byte.
 */
export type MapBuffer = ArrayBuffer | ArrayBufferView;

/**
 * Writes the GGX-prefiltered specular map of `inbuff` (width x height texels)
 * for one roughness into `obuff` (at least width x height x 12 bytes), with a
 * progress line per row on stdout. Problems are printed, not thrown.
 */
export function prefilter(
  inbuff: MapBuffer,
  width: number,
  height: number,
  roughness: number,
  obuff: MapBuffer,
): void;

/**
 * A map buffer: float RGB texels, row-major, row 0 at the +Y pole. Views are
 * accepted, but the whole underlying ArrayBuffer is used from its first byte.
 * The six functions below run on the main thread only (a worker that uses one
 * gets an Error); bake() runs anywhere.
 */
export type MapBuffer = ArrayBuffer | ArrayBufferView;

/**
 * The texels of the KTX2 cube maps: RGBA half or float, RGB packed in 32 bits (a shared exponent, or 11-11-10-bit
 * unsigned floats), or UASTC HDR 4x4 blocks (one byte a texel, coded from the half floats by the Basis Universal
 * encoder; three.js's KTX2Loader transcodes them to ASTC HDR, BC6H or half floats).
 */
export type TexelFormat = 'rgba16f' | 'rgba32f' | 'rgb9e5' | 'r11g11b10' | 'uastc-hdr';

/**
 * Writes the GGX-prefiltered specular map of `inbuff` (width x height texels)
 * for one roughness into `obuff` (at least width x height x 12 bytes), with a
 * progress line per row on stdout. Problems are printed, not thrown.
 */
export function prefilter(inbuff: MapBuffer, width: number, height: number, roughness: number, obuff: MapBuffer): void;

/**
 * Writes the diffuse irradiance map of `inbuff` into `obuff` (at least
 * width x height x 12 bytes): a brute-force cosine-weighted sum over every
 * input texel, times `scale` (1 when absent or not a number). Prints a
 * progress line per row and the largest value of each channel.
 */
export function prefilterDiff(inbuff: MapBuffer, width: number, height: number, obuff: MapBuffer, scale?: number): void;

/**
 * Writes the next smaller mip level of `ibuff` into `obuff`: 2 x 2 averages
 * ((width / 2) x (height / 2) texels), neighbouring pairs for a single row or
 * column, a copy for a single texel. Sides above 1 must be even. Works in
 * place.
 */
export function nextlevel(ibuff: MapBuffer, width: number, height: number, obuff: MapBuffer): void;

/**
 * Writes one cube face of the lat-long map `ibuff` into `obuff`, whose byte
 * length (12 x size x size, size 8 to 1024, a power of two) selects the face
 * size. `dir`: 0 +X, 1 +Z, 2 -X, 3 -Z, 4 +Y, 5 -Y.
 */
export function getCubmap(ibuff: MapBuffer, width: number, height: number, dir: number, obuff: MapBuffer): void;

/**
 * Projects `map` onto the nine real SH coefficients of bands 0 to 2 (written
 * to `coefficients`, 27 floats: k = 0..8 in the order (0,0), (1,-1), (1,0),
 * (1,1), (2,-2), (2,-1), (2,0), (2,1), (2,2), each r, g, b), writes the three
 * 4 x 4 matrices (red, green, blue, row by row; 48 floats) whose quadratic
 * form in (x', y', z', 1) evaluates them, with x' = D.x, y' = -D.z, z' = D.y
 * for a lat-long direction D, and rebuilds `map` in place from the matrices.
 */
export function calcSH9(
  map: MapBuffer,
  width: number,
  height: number,
  coefficients: MapBuffer,
  matrices: MapBuffer,
): void;

/** Fills `map` with the built-in test environment: a cap around +Y and a spot on the horizon. */
export function test1(map: MapBuffer, width: number, height: number): void;

/** What bake() reports as it goes. */
export interface BakeProgress {
  /** The part of the whole bake done, from 0 to 1, never falling. */
  fraction: number;
  /** The step under way, from 0; equal to `steps` once everything is done. */
  step: number;
  /** How many steps the bake has, the writing of the files included. */
  steps: number;
  /** What the step does, e.g. "specular level 2 (roughness 0.40)" or "write preview.png". */
  label: string;
}

/** A kind of file a bake writes (`targets`). */
export type BakeTarget = 'ktx' | 'three' | 'babylon' | 'hdr' | 'preview';

/** What bake() and readPanorama() reject with when the input or an option cannot be baked. */
export class BakeError extends Error {
  name: 'BakeError';
  /** What kind of problem, stable across versions. */
  code:
    | 'ERR_GLOWSIFT_OPTION'
    | 'ERR_GLOWSIFT_INPUT'
    | 'ERR_GLOWSIFT_INPUT_SIZE'
    | 'ERR_GLOWSIFT_OUTPUT'
    | 'ERR_GLOWSIFT_VIEW';
  /** The option the message is about, as bake() spells it, when it is about one. */
  option?: string;
}

export interface BakeOptions {
  /** The cube's face size, a power of two (256); with `exact`, the working width: the map is halved until it is at most this wide (512). */
  size?: number;
  /** Specular levels (6): level k has faces of size / 2^k and roughness k / (levels - 1). */
  levels?: number;
  /** Samples a texel in the core of the narrowest GGX lobes (512): the time of those levels grows in proportion. */
  samples?: number;
  /** Bake with the six exports' pipeline (false): lat-long levels, prefilter, prefilterDiff, calcSH9, getCubmap. */
  exact?: boolean;
  /** With `exact`: the irradiance is computed on the working map halved until it is at most this wide (64). */
  irradianceSize?: number;
  /**
   * Leave the sun and the other sources a directional light stands in for
   * out of every map (false): `lights` hands them over, for a renderer that
   * draws them as directional lights; larger ones (a window, a wide disc)
   * stay in the maps. Not with `exact`.
   */
  splitSun?: boolean;
  /**
   * Cube map texels in specular.ktx2, irradiance.ktx2 and pmrem.ktx2 ('rgba16f'): 8, 16 or, packed, 4 bytes a
   * texel, or 'uastc-hdr', 1 byte (not with `exact`); the manifest gives each level's encoding error.
   */
  format?: TexelFormat;
  /** Zstandard supercompression of the KTX2 files' levels, 1 to 22, or 0 for none (9 with 'uastc-hdr', else 0). */
  zstd?: number;
  /**
   * What `out` gets, and so what is computed for it (all): 'ktx' (specular.ktx2,
   * irradiance.ktx2, dfg.ktx2), 'three' (pmrem.ktx2), 'babylon' (environment.env),
   * 'hdr' (specular_K.hdr, irradiance.hdr), 'preview' (preview.png, dfg.png); a
   * comma-separated list or an array. manifest.json is always written.
   */
  targets?: string | BakeTarget[];
  /**
   * environment.env's diffuse light ('sh'): the SH polynomial, as Babylon's own
   * HDRCubeTexture gives it, or 'cube', the exact irradiance cube as well,
   * which Babylon's reader then prefers.
   */
  babylonIrradiance?: 'sh' | 'cube';
  /**
   * A folder to write every file into; without it nothing is written. The new
   * bake replaces the folder as a whole once it is complete (an earlier bake's
   * files it does not make are gone); until then the folder is left as it was.
   * Another bake into the same folder at the same time is refused.
   */
  out?: string;
  /** Replace `out` even when it holds files no earlier bake wrote (false): they are lost. */
  force?: boolean;
  /** Set NaN and infinite input values to 0 and leave out a bad EXPOSURE instead of refusing the input (false); the manifest notes it. */
  repair?: boolean;
  /** The largest input taken, in texels (2^28), checked against a file's header before it is decoded. */
  maxTexels?: number;
  /** The input's name, for messages and the manifest, when it is a map in memory ('map'). */
  source?: string;
  /** Cancels the bake: it rejects with an AbortError, and `out` is left as it was. */
  signal?: AbortSignal;
  /** Called as the bake moves: at the start of every step and as the rows of the prefilters complete. */
  onProgress?: (progress: BakeProgress) => void;
}

/** A lat-long map: width x height RGB texels, row 0 at +Y. */
export interface LatLongMap {
  width: number;
  height: number;
  data: Float32Array;
}

/** What bake() takes: a .hdr or .exr file, a map in memory (its own elements, from its offset), or nothing for the built-in test environment. */
export type BakeInput = string | LatLongMap | undefined;

/** One cube map: six faces of size x size RGB texels in the KTX order (+X, -X, +Y, -Y, +Z, -Z), row 0 at the top. */
export interface CubeFaces {
  size: number;
  faces: Float32Array;
}

/**
 * A compact bright source of the panorama that a directional light stands in
 * for (the sun, a small lamp): within 0.5 % of the bake's outputs through its
 * sharpest lobe and its irradiance. The manifest's `lights` hold the same.
 */
export interface DirectionalLight {
  type: 'directional';
  /** The unit direction toward it, +Y up, in the lat-long convention of the maps. */
  direction: [number, number, number];
  /** The irradiance it adds at normal incidence above the sky behind it: the integral of L - L_sky over it, per channel, never negative. */
  color: [number, number, number];
  /** Its diameter in degrees: the limb-darkened disc with its light, peak and spread. */
  angularDiameter: number;
  /** The solid angle of a disc that wide, in steradians. */
  solidAngle: number;
}

/** What the default bake gives. */
export interface BakeResult {
  input: { source: string; width: number; height: number };
  options: {
    size: number;
    levels: number;
    samples: number;
    format: TexelFormat;
    zstd: number;
    exact: false;
    /** When true, the maps hold the background alone and `lights` the rest. */
    splitSun: boolean;
    targets: BakeTarget[];
    babylonIrradiance: 'sh' | 'cube';
  };
  /** The sources a directional light stands in for, brightest first (none: []); in the maps too unless `splitSun`. */
  lights: DirectionalLight[];
  /** The panorama resampled into a cube: level 0 of the specular chain. */
  cube: CubeFaces;
  /**
   * Each level as cube faces and as a lat-long map (4 size x 2 size). With `out`, only what the files of
   * `targets` are made of is filtered: the levels past the mirror need ktx, hdr or preview, the lat-long maps
   * (the irradiance's too) hdr or preview; what none needs has empty `faces` and `data`.
   */
  levels: Array<CubeFaces & LatLongMap & { level: number; roughness: number }>;
  /** E(n) / pi: as 32 x 32 faces and as a 128 x 64 lat-long map. */
  irradiance: CubeFaces & LatLongMap;
  sh: {
    /** 27 floats: nine RGB coefficients of the radiance, three.js SphericalHarmonics3 order. */
    radiance: Float32Array;
    /** 27 floats: the same convolved with the clamped cosine over pi; their plain sum at n is E(n) / pi. */
    irradiance: Float32Array;
  };
  /** The split-sum table: size x size (A, B) pairs, u = n.v, v = roughness, row 0 the smoothest. */
  dfg: { size: number; data: Float32Array };
  /** What each step of the engine's job took, in milliseconds of wall time. */
  timings: Array<{ label: string; ms: number }>;
  /** The manifest written, when `out` was given. */
  manifest?: Record<string, unknown>;
  /** What the bake could not finish after it succeeded: the earlier bake's folder left beside `out` with files that went into it during the bake. */
  warnings: string[];
}

/** What an `exact` bake gives. */
export interface ExactBakeResult {
  input: { source: string; width: number; height: number };
  options: {
    size: number;
    levels: number;
    irradianceSize: number;
    format: TexelFormat;
    zstd: number;
    exact: true;
    targets: BakeTarget[];
    babylonIrradiance: 'sh' | 'cube';
  };
  /** The sources a directional light stands in for, brightest first; the maps hold them as the exports make them. */
  lights: DirectionalLight[];
  /** Each map with `faceSize`, the cube face getCubmap makes of it (width / 4), or 0 when it makes none. */
  working: LatLongMap & { faceSize: number };
  levels: Array<LatLongMap & { level: number; roughness: number; faceSize: number }>;
  irradiance: LatLongMap & { faceSize: number };
  sh: {
    /** 27 floats: the nine coefficients, r, g, b each. */
    coefficients: Float32Array;
    /** 48 floats: red, green and blue 4 x 4 matrices, row by row. */
    matrices: Float32Array;
    /** The working map rebuilt from the matrices. */
    reconstruction: LatLongMap;
  };
  cubes: {
    /** The levels whose face size (width / 4) is 8 to 1024, faces as getCubmap numbers them. */
    specular: Array<{ level: number; roughness: number; size: number; faces: Float32Array[] }>;
    irradiance: { size: number; faces: Float32Array[] } | null;
  };
  /** The split-sum table, as in the default bake. */
  dfg: { size: number; data: Float32Array };
  /** What each step of the engine's job took, in milliseconds of wall time. */
  timings: Array<{ label: string; ms: number }>;
  /** The manifest written, when `out` was given. */
  manifest?: Record<string, unknown>;
  /** What the bake could not finish after it succeeded: the earlier bake's folder left beside `out` with files that went into it during the bake. */
  warnings: string[];
}

/**
 * The whole bake from a 2:1 lat-long panorama: the specular chain, the
 * irradiance map, the SH9 coefficients and matrices and the cube faces; with
 * `out`, the .hdr, .ktx2, preview.png and manifest.json files too. The work
 * runs off the JavaScript thread and prints nothing; it works in worker
 * threads too. Rejects with a one-line message naming the file or option it
 * cannot bake, or with an AbortError when `signal` aborts.
 */
export function bake(input: BakeInput, options: BakeOptions & { exact: true }): Promise<ExactBakeResult>;
export function bake(input?: BakeInput, options?: BakeOptions & { exact?: false }): Promise<BakeResult>;
export function bake(input?: BakeInput, options?: BakeOptions): Promise<BakeResult | ExactBakeResult>;

/**
 * Reads a Radiance .hdr or OpenEXR .exr panorama into RGB floats, row 0 at
 * the top. Only regular files are read; NaN or infinite values are refused
 * unless `repair`.
 */
export function readPanorama(path: string, options?: Pick<BakeOptions, 'maxTexels' | 'repair'>): Promise<LatLongMap>;

/** A running view: the page's address, and how to stop serving it. */
export interface View {
  url: string;
  close(): Promise<void>;
}

/**
 * Serves the bake in `dir` on 127.0.0.1 (on `port`, or a free one) with a
 * WebGL2 page that shows spheres lit by it, as `glowsift view` does. Rejects
 * when `dir` holds no bake or the port is taken.
 */
export function view(dir: string, options?: { port?: number }): Promise<View>;

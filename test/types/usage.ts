// Uses every export and option against index.d.ts: `tsc -p test/types` fails
// when the declarations drift from what the code takes and gives.
import glowsift = require('../..');

const width = 64;
const height = 32;
const map = new Float32Array(width * height * 3);
const out = new Float32Array(map.length);

glowsift.test1(map, width, height);
glowsift.prefilter(map, width, height, 0.5, out);
glowsift.prefilterDiff(map.buffer, width, height, out);
glowsift.prefilterDiff(map, width, height, new DataView(out.buffer), 2);
glowsift.nextlevel(map, width, height, new Float32Array(map.length / 4));
glowsift.getCubmap(map, width, height, 4, new Float32Array(8 * 8 * 3));
glowsift.calcSH9(map, width, height, new Float32Array(27), new Float32Array(48));

async function bakes(): Promise<number> {
  const panorama: glowsift.LatLongMap = await glowsift.readPanorama('sky.hdr', { maxTexels: 1 << 24, repair: true });
  const controller = new AbortController();
  const seen: glowsift.BakeProgress[] = [];
  const options = {
    size: 256,
    levels: 6,
    irradianceSize: 32,
    format: 'rgba32f' as const,
    out: 'lighting',
    source: 'sky',
    force: true,
    repair: false,
    maxTexels: 1 << 26,
    signal: controller.signal,
    onProgress: (p: glowsift.BakeProgress) =>
      seen.push({ fraction: p.fraction, step: p.step, steps: p.steps, label: p.label }),
  } satisfies glowsift.BakeOptions;
  const either: glowsift.BakeResult | glowsift.ExactBakeResult = await glowsift.bake(undefined, {
    exact: seen.length > 0,
  });
  const fromFile: glowsift.BakeResult = await glowsift.bake('sky.exr', { ...options, samples: 256 });
  const fromMap = await glowsift.bake(panorama, { format: 'rgb9e5', splitSun: true });
  const compressed = await glowsift.bake(panorama, { format: 'uastc-hdr', zstd: 19, out: 'lighting' });
  const zstd: number = compressed.options.zstd;
  const sun: glowsift.DirectionalLight | undefined = fromMap.lights[0];
  const split: boolean = fromMap.options.splitSun;
  const builtIn = await glowsift.bake();
  const level: glowsift.LatLongMap & glowsift.CubeFaces & { level: number; roughness: number } = fromMap.levels[0];
  const irradiance: Float32Array = builtIn.sh.irradiance;
  const dfg: Float32Array = fromFile.dfg.data;
  const exact: glowsift.ExactBakeResult = await glowsift.bake(panorama, { exact: true, irradianceSize: 32 });
  const faces: Float32Array[] | undefined = exact.cubes.irradiance?.faces;
  const coefficients: Float32Array = exact.sh.coefficients;
  return (
    zstd +
    level.roughness +
    irradiance[0] +
    dfg[0] +
    coefficients[0] +
    (faces?.length ?? 0) +
    fromFile.input.width +
    builtIn.options.size +
    either.options.levels +
    (sun ? sun.direction[0] + sun.color[0] + sun.angularDiameter + sun.solidAngle : 0) +
    (split ? 1 : 0) +
    exact.lights.length
  );
}

async function views(): Promise<string> {
  const shown: glowsift.View = await glowsift.view('lighting', { port: 0 });
  await shown.close();
  return shown.url;
}

void bakes;
void views;
